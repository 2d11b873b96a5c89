#include "app/model_import.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/data_folder.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

// The flight's length the import takes, in seconds.
constexpr double kMinSeconds = 5, kMaxSeconds = 600;

std::string quoted(const char *value) { return "'" + std::string(value ? value : "") + "'"; }

// A finite decimal number, digits with an optional sign and fraction, as
// the import reads --seconds.
std::optional<double> decimal(std::string_view text) {
  if (text.empty() || text.find_first_not_of("+-0123456789.") != std::string_view::npos)
    return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A number of faces: 1 or more, digits only, or "all".
bool faces_value(std::string_view text) {
  if (text == "all") return true;
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
    return false;
  return text.find_first_not_of('0') != text.npos;
}

// Waits in its own process until the player's end of the pipe closes, however
// the player ended, then removes the folder. It ignores the signals that end
// the player (Ctrl-C reaches the whole process group).
pid_t start_watcher(const std::string &root, int &write_end) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::close(fds[1]);
    // Nobody reading the player's output waits for the watcher.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd)
      ::dup2(null, fd);
    char byte;
    while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    ::_exit(0);
  }
  ::close(fds[0]);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  write_end = fds[1];
  return pid;
}

// Runs argv[0] with `argv` (no shell), its standard output on `out` and its
// signal mask `mask`; the process id, or -1 with `problem` set.
pid_t spawn(std::vector<std::string> argv, int out, const sigset_t &mask, std::string &problem) {
  std::vector<char *> args;
  for (std::string &a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) {
    problem = argv[0] + ": " + std::strerror(e);
    return -1;
  }
  return pid;
}

int wait_for(pid_t pid, std::string &problem) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      problem = std::string("waiting for the import: ") + std::strerror(errno);
      return -1;
    }
  }
  return status;
}

// The signals that stop the player, passed on to the import while it runs.
constexpr std::array kPassedOn = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t import_pid = 0;
volatile sig_atomic_t stopped_by = 0;

void pass_on(int signal) {
  stopped_by = signal;
  if (import_pid > 0) ::kill(import_pid, signal);
}

// While it lives, the signals that stop the player go to the import as well
// and are remembered; a signal that came is then the player's end, as it
// would have been without the import. Signals the player ignores stay
// ignored, by the import too.
class SignalsPassedOn {
public:
  SignalsPassedOn() {
    sigset_t passed;
    sigemptyset(&passed);
    for (int s : kPassedOn)
      sigaddset(&passed, s);
    // Held until the import's id is known, so none is lost in between.
    sigprocmask(SIG_BLOCK, &passed, &before_);
    stopped_by = 0;
    struct sigaction action {};
    action.sa_handler = pass_on;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kPassedOn.size(); ++i) {
      sigaction(kPassedOn[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kPassedOn[i], &action, nullptr);
    }
  }
  // The mask the import starts with: the player's own before.
  const sigset_t &mask() const { return before_; }
  void started(pid_t pid) {
    import_pid = pid;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  ~SignalsPassedOn() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    import_pid = 0;
    for (size_t i = 0; i < kPassedOn.size(); ++i)
      sigaction(kPassedOn[i], &old_[i], nullptr);
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    if (stopped_by) ::raise(stopped_by);
  }
  SignalsPassedOn(const SignalsPassedOn &) = delete;
  SignalsPassedOn &operator=(const SignalsPassedOn &) = delete;

private:
  sigset_t before_;
  std::array<struct sigaction, kPassedOn.size()> old_{};
};

// Runs the import and waits for it; its standard output goes to our
// standard error, so the show's console stays the show's.
std::string run_import(const std::vector<std::string> &argv) {
  std::string problem;
  SignalsPassedOn signals;
  const pid_t pid = spawn(argv, 2, signals.mask(), problem);
  if (pid < 0) return problem;
  signals.started(pid);
  const int status = wait_for(pid, problem);
  if (status < 0) return problem;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status))
    return std::string("the import ended on signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "the import failed";
}

// What `tool --version` prints, up to a line's length.
std::string version_of(const std::string &tool) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  std::string problem;
  const pid_t pid = spawn({tool, "--version"}, fds[1], mask, problem);
  ::close(fds[1]);
  std::string text;
  char buffer[256];
  while (text.size() < sizeof buffer) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fds[0]);
  if (pid > 0) wait_for(pid, problem);
  return text;
}

bool runnable(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

bool is_model_import_option(std::string_view option) {
  return option == "--up" || option == "--faces" || option == "--flight" || option == "--seconds" ||
         option == "--tune";
}

std::string take_model_import_option(ModelImportOptions &o, std::string_view option,
                                     const char *value) {
  const std::string_view v = value ? value : "";
  if (option == "--up") {
    if (v != "x" && v != "y" && v != "z" && v != "-x" && v != "-y" && v != "-z")
      return "--up takes x, y, z, -x, -y or -z, not " + quoted(value);
    o.up = v;
  } else if (option == "--faces") {
    if (!faces_value(v))
      return "--faces takes a number of faces, 1 or more, or all, not " + quoted(value);
    o.faces = v;
  } else if (option == "--flight") {
    if (v != "orbit" && v != "camera")
      return "--flight takes orbit or camera, not " + quoted(value);
    o.flight = v;
  } else if (option == "--seconds") {
    const auto seconds = decimal(v);
    if (!seconds || *seconds < kMinSeconds || *seconds > kMaxSeconds)
      return "--seconds takes a number from 5 to 600, not " + quoted(value);
    o.seconds = v;
  } else if (option == "--tune") {
    if (v.empty()) return "--tune needs a file";
    std::error_code ec;
    const fs::file_status status = fs::status(v, ec);
    if (status.type() == fs::file_type::not_found)
      return "--tune " + std::string(v) + ": no such file";
    if (!fs::is_regular_file(status)) return "--tune " + std::string(v) + ": not a file";
    o.tune = v;
  }
  return {};
}

namespace {

// Each import option with its value, in the order the import is given them.
std::array<std::pair<const char *, const std::optional<std::string> *>, 5>
given_options(const ModelImportOptions &o) {
  return {{{"--up", &o.up},
           {"--faces", &o.faces},
           {"--flight", &o.flight},
           {"--seconds", &o.seconds},
           {"--tune", &o.tune}}};
}

} // namespace

std::string first_model_import_option(const ModelImportOptions &o) {
  for (const auto &[name, value] : given_options(o))
    if (value->has_value()) return name;
  return {};
}

std::vector<std::string> import_command(const std::string &tool, const std::string &model,
                                        const std::string &folder, const ModelImportOptions &o) {
  std::vector<std::string> argv = {tool, "import", model, folder};
  for (const auto &[name, value] : given_options(o))
    if (*value) argv.insert(argv.end(), {name, **value});
  return argv;
}

ToolSearch find_import_tool(const std::string &program, const std::string &path,
                            const std::string &version) {
  ToolSearch search;
  const auto take = [&search](const std::string &tool) {
    if (tool.empty()) return false;
    search.searched.push_back(tool);
    if (!runnable(tool)) return false;
    search.tool = tool;
    return true;
  };
  if (take(program_places(program).tool)) return search;
  if (!program.empty() && take((fs::path(program).parent_path() / "snowfall-tool").string()))
    return search;
  // On PATH, only the one that belongs with this show.
  const std::string wanted = "snowfall-tool " + version + "\n";
  search.searched.push_back("PATH (snowfall-tool " + version + ")");
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(at, end - at);
    at = end + 1;
    if (folder.empty()) continue;
    const std::string tool = (fs::path(folder) / "snowfall-tool").string();
    if (runnable(tool) && version_of(tool) == wanted) {
      search.tool = tool;
      return search;
    }
  }
  return search;
}

std::string no_import_tool_message(const ToolSearch &search) {
  std::string places;
  for (size_t i = 0; i < search.searched.size(); ++i)
    places += (i == 0 ? "" : i + 1 == search.searched.size() ? " or " : ", ") + search.searched[i];
  return "snowfall-tool, which imports models, is not in " + places;
}

bool ImportedModelFolder::make_folder(std::string &problem) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "snowfall-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    problem = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
    return false;
  }
  root_ = pattern;
  watcher_ = start_watcher(root_, watcher_fd_);
  return true;
}

bool ImportedModelFolder::import(const std::string &tool, const std::string &model,
                                 const ModelImportOptions &options, std::string &problem) {
  if (root_.empty() && !make_folder(problem)) return false;
  problem = run_import(import_command(tool, model, data(), options));
  return problem.empty();
}

void ImportedModelFolder::remove() {
  if (root_.empty()) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
  root_.clear();
}

ImportedModelFolder::~ImportedModelFolder() {
  remove();
  if (watcher_fd_ >= 0) ::close(watcher_fd_);
  if (watcher_ > 0) {
    int status;
    while (::waitpid(watcher_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
