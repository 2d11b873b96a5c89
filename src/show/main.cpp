// snowfall: the show. With no options it plays exactly as it always did, from
// the data files in the current folder. The options belong to the port: where
// the data are, and the headless ways to run it (frames to PNG files, or as
// fast as the machine allows).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "image/png_write.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "show/driver.h"

namespace {

constexpr int kUsageStatus = 1;

const char kUsage[] =
    "usage: snowfall [--data DIR] [--frames DIR | --timedemo] [--help] [--version]\n"
    "Plays the snowfall show: an XM tune and a software-rendered flight through a\n"
    "snowing winter village in 320x200 with 256 colours. Esc leaves.\n"
    "\n"
    "  --data DIR     read the show's data files from DIR (default: the current folder)\n"
    "  --frames DIR   play headless and write every frame as DIR/frame-NNNNN.png\n"
    "                 (8-bit indexed, 320x200); DIR is made when missing\n"
    "  --timedemo     play headless as fast as the machine allows, then print frames,\n"
    "                 seconds and frames per second of each stage on stderr\n"
    "  --help         this text\n"
    "  --version      the version\n";

struct Options {
  std::string data_dir;
  std::optional<std::string> frames_dir;
  bool timedemo = false;
};

int usage_error(const std::string &problem) {
  std::fprintf(stderr, "snowfall: %s\n%s", problem.c_str(), kUsage);
  return kUsageStatus;
}

// Fills `o`; returns a status when the program should end at once.
std::optional<int> parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("snowfall 0.1.0");
      return 0;
    }
    if (arg == "--timedemo") {
      o.timedemo = true;
    } else if (arg == "--data" || arg == "--frames") {
      const char *v = value();
      if (!v || !*v) return usage_error(arg + " needs a folder");
      (arg == "--data" ? o.data_dir : o.frames_dir.emplace()) = v;
    } else {
      return usage_error("unknown option " + arg);
    }
  }
  if (o.timedemo && o.frames_dir) return usage_error("--frames and --timedemo exclude each other");
  if (!o.timedemo && !o.frames_dir)
    return usage_error("this build has no window yet: play the show headless with --frames DIR "
                       "or --timedemo");
  return std::nullopt;
}

// Every presented frame as DIR/frame-NNNNN.png with the palette the screen
// shows, so each pixel keeps its colour index.
FrameSink png_sink(const std::string &dir) {
  return [dir](int number, std::span<const uint8_t, kScreenPixels> frame,
               std::span<const uint8_t, kPaletteBytes> palette) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", number);
    const std::string problem =
        write_indexed_png(dir + name, frame, kScreenWidth, kScreenHeight, palette);
    if (!problem.empty()) show_fail(ConsoleStream::err, "snowfall: " + problem + "\n", 1);
  };
}

struct StageTime {
  int frames = 0;
  double seconds = 0;
};

void print_stage_time(const char *stage, const StageTime &t) {
  if (t.frames == 0) {
    std::fprintf(stderr, "%s stage: 0 frames, 0 s, 0 fps\n", stage);
    return;
  }
  std::fprintf(stderr, "%s stage: %d frames, %.3f s, %.1f fps\n", stage, t.frames, t.seconds,
               t.seconds > 0 ? t.frames / t.seconds : 0.0);
}

// Runs the show to its end; each frame's time goes to the stage it ran in.
int play(const ShowConfig &config, StageTime *picture, StageTime *scene) {
  using Clock = std::chrono::steady_clock;
  show_start(config);
  for (bool more = true; more;) {
    const ShowStage stage = show_stage();
    const auto t0 = Clock::now();
    more = show_frame();
    StageTime &t = stage == ShowStage::picture ? *picture : *scene;
    t.frames += 1;
    t.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  return show_shutdown();
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (const auto status = parse(argc, argv, options)) return *status;

  if (options.frames_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*options.frames_dir, ec);
    if (ec) {
      std::fprintf(stderr, "snowfall: cannot make the folder %s: %s\n", options.frames_dir->c_str(),
                   ec.message().c_str());
      return kUsageStatus;
    }
    platform_use(headless_backend(png_sink(*options.frames_dir)));
  } else {
    platform_use(headless_backend());
  }

  StageTime picture, scene;
  int status;
  try {
    status = play(ShowConfig{options.data_dir}, &picture, &scene);
  } catch (const ShowExit &exit) {
    return exit.status;
  }
  if (options.timedemo) {
    print_stage_time("picture", picture);
    print_stage_time("scene", scene);
  }
  return status;
}
