#include "app/model_import.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/data_folder.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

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

// Runs argv[0] with `argv` (no shell) and waits for it; its standard output
// goes to our standard error, so the show's console stays the show's.
std::string run_tool(std::vector<std::string> argv) {
  std::vector<char *> args;
  for (std::string &a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return argv[0] + ": " + std::strerror(e);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::string("waiting for the import: ") + std::strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status))
    return std::string("the import ended on signal ") + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "the import failed";
}

} // namespace

std::string tool_beside_program() {
  const std::string self = running_program();
  if (self.empty()) return "snowfall-tool";
  return (fs::path(self).parent_path() / "snowfall-tool").string();
}

bool ImportedModelFolder::import(const std::string &tool, const std::string &model,
                                 std::string &problem) {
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
  problem = run_tool({tool, "import", model, data()});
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
