#include "app/record.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/file.h"
#include "platform/headless.h"
#include "platform/scale.h"

extern char **environ;

namespace {

constexpr int kVideoFd = 3;

std::string lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void note(const std::string &text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// A file descriptor that closes itself.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd &operator=(Fd &&other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }

private:
  int fd_ = -1;
};

// The signal (SIGINT or SIGTERM) that ended the capture; 0 while none came.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free); // stored by a signal handler

extern "C" void on_interrupt(int signal) { interrupted = signal; }

// The exit status of an interrupted capture, as a shell reports a program the
// signal ended: 128 + the signal's number.
int interrupted_status() { return 128 + interrupted; }

// A name ffmpeg takes as a plain file whatever it looks like: without the
// prefix, "-clip.mp4" is read as an option and "10:30.mp4" as a protocol.
std::string ffmpeg_file(const std::string &path) { return "file:" + path; }

// A new empty file named `path` + ".XXXXXX" + `suffix`, the X's chosen so that
// the name is new (created exclusively, as mkstemp does). Returns its
// descriptor (closed on exec), or -1 with errno set; `made` is the name.
int make_unique_file(const std::string &path, const std::string &suffix, std::string &made) {
  std::string name = path + ".XXXXXX" + suffix;
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  made = name;
  // mkostemps makes the file private; the video gets the mode any new file
  // of the user's would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

// Writes all of `bytes`; false when the reader has gone (or another error).
bool write_all(int fd, const uint8_t *bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR && !interrupted) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A pipe whose read end sits on a high descriptor, so that moving it to 3 or
// 4 in the child never collides with another; both ends close on exec.
bool make_pipe(Fd &read_end, Fd &write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int high = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
  ::close(fds[0]);
  write_end = Fd(fds[1]);
  if (high < 0) return false;
  read_end = Fd(high);
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 1 << 20); // fewer, larger writes; best effort
  return true;
}

// Starts ffmpeg with `args` (no shell sees them), its standard input from
// /dev/null and, when `video` is open, that pipe's read end as descriptor 3.
// Returns the process id, or -1 with `problem` set.
pid_t start_ffmpeg(const std::vector<std::string> &args, const Fd *video, std::string &problem) {
  std::vector<char *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (video) posix_spawn_file_actions_adddup2(&actions, video->get(), kVideoFd);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result == 0) return pid;
  problem = result == ENOENT ? "--record needs the ffmpeg program, which is not installed "
                               "(Debian package ffmpeg)"
                             : std::string("cannot start ffmpeg: ") + std::strerror(result);
  return -1;
}

// Waits for ffmpeg; "" when it succeeded, else what went wrong. An interrupt
// that comes meanwhile stops ffmpeg, and the capture counts as interrupted
// whatever ffmpeg did.
std::string wait_ffmpeg(pid_t pid) {
  int status = 0;
  bool stopped = false;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    if (interrupted && !stopped) stopped = ::kill(pid, SIGTERM) == 0;
  }
  if (interrupted) return "interrupted";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return WIFEXITED(status) ? "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status))
                           : "ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
}

// One capture, in two steps. While the show plays, ffmpeg encodes the
// pictures from a pipe into a temporary video-only file and the music goes
// to a temporary raw file beside it; at the end a second ffmpeg puts the two
// together under a temporary name, which is renamed into place. (One ffmpeg
// reading both from pipes can stall: it reads the whole start of one input
// before it reads on in the other.) The temporary names are made new for
// each capture (FILE.XXXXXX.part and the like), so two captures to one FILE
// never share a part. Unless finish() succeeds, the destructor stops ffmpeg
// and removes every temporary file.
class Capture {
public:
  // The pictures go to ffmpeg at 320 x 200; its `filter` scales them.
  Capture(const std::string &path, const VideoFormat &format, const std::string &filter)
      : path_(path), format_(format) {
    if (!make_temporary(".part", temp_) || !make_temporary(".video.part", video_temp_)) return;
    const int audio_fd = make_unique_file(path, ".audio.part", audio_temp_);
    if (audio_fd >= 0) audio_.reset(::fdopen(audio_fd, "wb"));
    if (!audio_) {
      problem_ = "cannot write " + (audio_temp_.empty() ? path : audio_temp_) + ": " +
                 std::strerror(errno);
      if (audio_fd >= 0) ::close(audio_fd);
      return;
    }
    Fd video_read;
    if (!make_pipe(video_read, video_)) {
      problem_ = std::string("cannot make a pipe: ") + std::strerror(errno);
      return;
    }
    pid_ = start_ffmpeg(video_arguments(format, filter, video_temp_), &video_read, problem_);
  }

  ~Capture() {
    video_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait_ffmpeg(pid_);
    }
    audio_.reset();
    std::error_code ignored;
    for (const std::string *temp : {&video_temp_, &audio_temp_, &temp_})
      if (!temp->empty() && (temp != &temp_ || !finished_)) std::filesystem::remove(*temp, ignored);
  }

  const std::string &problem() const { return problem_; }
  bool ok() const { return problem_.empty(); }

  void frame(std::span<const uint8_t, kScreenPixels> pixels,
             std::span<const uint8_t, kPaletteBytes> palette6) {
    if (!ok()) return;
    rgb_.resize(size_t{kScreenPixels} * 3);
    scale_frame_rgb24(pixels, palette_8bit(palette6), kScreenWidth, kScreenHeight, rgb_);
    if (!write_all(video_.get(), rgb_.data(), rgb_.size()))
      problem_ = "ffmpeg stopped reading the pictures";
  }

  void audio(std::span<const int16_t> samples) {
    if (ok() &&
        std::fwrite(samples.data(), 1, samples.size_bytes(), audio_.get()) != samples.size_bytes())
      problem_ = "cannot write " + audio_temp_ + ": " + std::strerror(errno);
  }

  // Ends the pictures, puts pictures and music together and renames the
  // video into place.
  bool finish() {
    video_.reset();
    const std::string encoded = wait_ffmpeg(std::exchange(pid_, -1));
    if (!ok()) return false;
    if (!encoded.empty()) return fail(encoded);
    if (std::fflush(audio_.get()) != 0)
      return fail("cannot write " + audio_temp_ + ": " + std::strerror(errno));
    audio_.reset();
    pid_ = start_ffmpeg(mux_arguments(format_, video_temp_, audio_temp_, temp_), nullptr, problem_);
    if (pid_ < 0) return false;
    const std::string muxed = wait_ffmpeg(std::exchange(pid_, -1));
    if (!muxed.empty()) return fail(muxed);
    if (interrupted) return fail("interrupted");
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec) return fail("cannot rename " + temp_ + " to " + path_ + ": " + ec.message());
    finished_ = true;
    return true;
  }

private:
  bool fail(const std::string &problem) {
    problem_ = problem;
    return false;
  }

  // An empty file for ffmpeg to write over, named `path_` + ".XXXXXX" + suffix.
  bool make_temporary(const char *suffix, std::string &made) {
    const int fd = make_unique_file(path_, suffix, made);
    if (fd < 0)
      return fail("cannot write " + path_ + ".XXXXXX" + suffix + ": " + std::strerror(errno));
    ::close(fd);
    return true;
  }

  std::string path_;
  VideoFormat format_;
  std::string temp_, video_temp_, audio_temp_;
  pid_t pid_ = -1;
  Fd video_;
  File audio_;
  std::vector<uint8_t> rgb_;
  std::string problem_;
  bool finished_ = false;
};

// The progress line, redrawn at most twice a second.
class Progress {
public:
  explicit Progress(std::string name) : name_(std::move(name)) {}
  void update(int frames, int expected, bool last = false) {
    const auto now = Clock::now();
    if (!last && now - shown_ < std::chrono::milliseconds(500)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const int percent = expected > 0 ? std::min(100, frames * 100 / expected) : 0;
    char line[160];
    std::snprintf(line, sizeof line, "\rsnowfall: recording %s: %3d%%, %d frames, %.0f fps%s",
                  name_.c_str(), last ? 100 : percent, frames, seconds > 0 ? frames / seconds : 0.0,
                  last ? "\n" : "");
    note(line);
  }

private:
  using Clock = std::chrono::steady_clock;
  std::string name_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_{};
};

} // namespace

std::optional<VideoFormat> video_format_for(const std::string &path) {
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  // Encoders set so that a 1280 x 960 capture runs faster than real time on
  // two busy cores: x264's fastest preset (on 2 s of the show at a load of 6,
  // ultrafast encoded 108 frames a second, superfast 49, veryfast 35), VP9 in
  // its real-time mode with tiles on two threads (52).
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset",  "ultrafast",
                                         "-crf", "18",      "-pix_fmt", "yuv420p"};
  const std::vector<std::string> opus = {"-c:a", "libopus", "-b:a", "160k"};
  if (ext == ".mp4")
    return VideoFormat{"mp4", h264, {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}};
  if (ext == ".mkv") return VideoFormat{"matroska", h264, opus};
  if (ext == ".webm")
    return VideoFormat{"webm",
                       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt",
                        "1", "-tile-columns", "2", "-threads", "4", "-crf", "30", "-b:v", "0",
                        "-pix_fmt", "yuv420p"},
                       opus};
  return std::nullopt;
}

std::string scale_filter(Scaling scaling, int width, int height) {
  const auto scale = [](int w, int h, const char *flags) {
    return "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + flags;
  };
  switch (scaling) {
  case Scaling::nearest:
    return scale(width, height, "neighbor");
  case Scaling::linear:
    return scale(width, height, "bilinear");
  case Scaling::sharp:
    break;
  }
  // The averaging step runs on planar 4:4:4 pixels: a linear change of the
  // red, green and blue, so the averages are the same, and ffmpeg's area
  // scaler is about three times faster on it than on packed RGB.
  const WholeFactors f = sharp_factors(width, height, 0, 0);
  return scale(kScreenWidth * f.x, kScreenHeight * f.y, "neighbor") + ",format=yuv444p," +
         scale(width, height, "area");
}

std::vector<std::string> video_arguments(const VideoFormat &format, const std::string &filter,
                                         const std::string &output) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      // raw 8-bit red, green, blue frames of 320 x 200 at 70 a second on descriptor 3
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight), "-framerate", "70", "-i",
      "pipe:" + std::to_string(kVideoFd), "-an", "-vf", filter};
  args.insert(args.end(), format.video.begin(), format.video.end());
  args.insert(args.end(), {"-f", "matroska", ffmpeg_file(output)});
  return args;
}

std::vector<std::string> mux_arguments(const VideoFormat &format, const std::string &video,
                                       const std::string &audio, const std::string &output) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", ffmpeg_file(video),
      // the music: 16-bit stereo as libxmp rendered it
      "-f", "s16le", "-ar", std::to_string(kHeadlessMixRate), "-ac", "2", "-i", ffmpeg_file(audio),
      "-map", "0:v", "-map", "1:a", "-c:v", "copy"};
  args.insert(args.end(), format.audio.begin(), format.audio.end());
  args.insert(args.end(), {"-f", format.muxer, ffmpeg_file(output)});
  return args;
}

int record_show(const ShowConfig &config, const RecordOptions &options) {
  const std::optional<VideoFormat> format = video_format_for(options.path);
  if (!format) {
    note("snowfall: " + options.path + ": --record writes .mp4, .mkv or .webm\n");
    return 1;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(options.path, ec)) {
    note("snowfall: " + options.path + ": is a folder; --record needs a file name\n");
    return 1;
  }
  const int width = kScreenWidth * options.scale, height = kScreenHeight * 6 / 5 * options.scale;

  // A reader that goes away shows as a failed write, not as a fatal signal;
  // Ctrl-C ends the capture cleanly, without a half-written file.
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Capture capture(options.path, *format, scale_filter(options.scaling, width, height));
  if (!capture.ok()) {
    note("snowfall: " + capture.problem() + "\n");
    return 1;
  }
  // The frames before the range are played unseen, their music rendered and
  // dropped, so that the video and its music start in step at its first frame.
  const FrameRange range = options.range;
  const PlatformBackend *headless = headless_backend(
      [&capture, range](int number, std::span<const uint8_t, kScreenPixels> frame,
                        std::span<const uint8_t, kPaletteBytes> palette) {
        if (range.contains(number)) capture.frame(frame, palette);
      },
      [&capture, range](int number, std::span<const int16_t> samples) {
        if (range.contains(number)) capture.audio(samples);
      });
  const auto use = [&options](const PlatformBackend *backend) {
    platform_use(options.console_on_stderr ? console_on_stderr(backend) : backend);
  };
  use(headless);

  Progress progress(options.path);
  int status = 0;
  try {
    show_start(config);
    const int scene_frames = show_scene_frames_at_one_tick();
    bool more = show_skip_to(range.from);
    if (options.study) use(study_backend(headless, *options.study));
    int picture_frames = show_frames_presented();
    const auto recorded = [&range] { return show_frames_presented() - range.from; };
    const auto expected = [&] {
      // the last frame, not the one after it: an open range's `to` is INT_MAX
      return std::min(picture_frames + scene_frames - 1, range.to) + 1 - range.from;
    };
    while (more && show_frames_presented() <= range.to && capture.ok() && !interrupted) {
      const bool picture = show_stage() == ShowStage::picture;
      more = show_frame();
      if (picture) ++picture_frames;
      progress.update(recorded(), expected());
    }
    if (!capture.ok() || interrupted) {
      note("\nsnowfall: " + (interrupted ? std::string("interrupted") : capture.problem()) +
           "; no video written\n");
      return interrupted ? interrupted_status() : 1;
    }
    progress.update(recorded(), recorded(), true);
    status = show_shutdown();
    if (options.study) study_finish();
  } catch (const ShowExit &exit) {
    return exit.status;
  }
  if (!capture.finish()) {
    note("snowfall: " + capture.problem() + "; no video written\n");
    return interrupted ? interrupted_status() : 1;
  }
  return status;
}
