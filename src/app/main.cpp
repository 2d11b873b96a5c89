// snowfall: the show. With no options it plays exactly as it always did, in a
// window with sound, from the data files in the current folder. The options
// belong to the port: where the data are, the window's size, playing without
// sound, and the headless ways to run it (a video, frames to PNG files, or as
// fast as the machine allows).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/data_folder.h"
#include "app/frame_range.h"
#include "app/model_import.h"
#include "app/record.h"
#include "core/file.h"
#include "image/png_write.h"
#include "platform/frame_hash.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/scale.h"
#include "platform/window.h"
#include "show/driver.h"
#include "show/stage_time.h"
#include "study/history.h"
#include "study/redraw.h"
#include "study/study.h"

namespace {

// The exit status for every command-line mistake, and also for a missing display.
constexpr int kUsageStatus = 1;
// The upper bound for --scale; parse_scale also uses it to stop taking digits long before int
// could overflow.
constexpr int kMaxScale = 16;

// A printf format. Its single %s takes the data folder that usage() fills in, so the text must
// hold no other conversion, and a literal percent sign would need doubling.
const char kUsageText[] =
    "usage: snowfall [--data DIR] [--scale N] [--scaling HOW] [--fullscreen] [--nosound]\n"
    "                [--stats FILE] [--start N]\n"
    "       snowfall [--data DIR] --record FILE [--scale N] [--scaling HOW] [--view NAME]\n"
    "                [--stats FILE] [--from N] [--to M]\n"
    "       snowfall [--data DIR] --frames DIR [--view NAME] [--stats FILE] [--from N]\n"
    "                [--to M]\n"
    "       snowfall [--data DIR] --frame-hashes FILE [--view NAME] [--from N] [--to M]\n"
    "       snowfall [--data DIR] --timedemo [--view NAME] [--stats FILE]\n"
    "       snowfall [--data DIR] --history FRAME:X,Y\n"
    "       snowfall [options] [--up AXIS] [--faces N] [--flight HOW] [--seconds N]\n"
    "                [--tune FILE] MODEL\n"
    "       snowfall [options] FOLDER\n"
    "Plays the snowfall show: an XM tune and a software-rendered flight through a\n"
    "snowing winter village in 320x200 with 256 colours, in a window with sound.\n"
    "Keys: Esc leaves, Alt+Enter toggles full screen, F12 saves the frame on screen\n"
    "as snowfall-NNNN.png in the current folder. Study mode: Space pauses, H lists\n"
    "its keys.\n"
    "\n"
    "  --data DIR     read the show's data files from DIR; without it, the current\n"
    "                 folder when it holds toot.3ds, else the program's own data in\n"
    "                 %s\n"
    "  --scale N      the picture is 320N x 240N pixels (4:3; default 3 in a window,\n"
    "                 4 for --record)\n"
    "  --scaling HOW  how the 320x200 picture grows to 4:3: sharp (the default:\n"
    "                 nearest neighbour by whole factors, then smoothed to size, so\n"
    "                 every pixel keeps its size and edges stay crisp), nearest\n"
    "                 (rows of uneven height) or linear (soft)\n"
    "  --fullscreen   start in full screen\n"
    "  --nosound      play without a sound device\n"
    "  --record FILE  play headless at 70 frames a second and write a video through\n"
    "                 the ffmpeg program: FILE.mp4 (H.264, AAC), FILE.mkv (H.264,\n"
    "                 Opus) or FILE.webm (VP9, Opus)\n"
    "  --frames DIR   play headless and write every frame as DIR/frame-NNNNN.png\n"
    "                 (8-bit indexed, 320x200); DIR is made when missing\n"
    "  --frame-hashes FILE\n"
    "                 play headless and write a line for every frame to FILE: its\n"
    "                 number and the FNV-1a hash (8 hex digits) of its 64,000 colour\n"
    "                 indices and then the 768 bytes of its 6-bit palette (entry 255\n"
    "                 black), as the browser page reports them under ?clock=virtual\n"
    "  --view NAME    with --frames, --frame-hashes or --record: write each frame as\n"
    "                 the view NAME shows it: show, raw, depth, buckets, faces,\n"
    "                 wire or overdraw\n"
    "                 (with --timedemo: draw it, to time it)\n"
    "  --stats FILE   write the statistics of every presented frame to FILE as CSV;\n"
    "                 FILE - writes them to standard output and the show's own\n"
    "                 text (the closing text) to standard error\n"
    "  --from N, --to M\n"
    "                 with --frames, --frame-hashes or --record: only frames N to M\n"
    "                 (each optional; numbered from 0 as --frames numbers them):\n"
    "                 the show runs from its start unseen to frame N, the video\n"
    "                 and its music start there, and it stops after frame M\n"
    "  --start N      in the window: start at frame N, exactly as a headless run\n"
    "                 draws it, with the music from there\n"
    "  --timedemo     play headless as fast as the machine allows, then print frames,\n"
    "                 seconds and frames per second of each stage on stderr\n"
    "  --history FRAME:X,Y\n"
    "                 print why pixel X,Y (0-319, 0-199) of frame FRAME (numbered as\n"
    "                 --frames numbers them) has its colour, as one JSON line: every\n"
    "                 face that covered it in drawing order with its depth test, then\n"
    "                 the snow and the smoothing pass\n"
    "  MODEL          play a model file in the snow (glTF, OBJ, FBX, Collada, 3DS\n"
    "                 and whatever else assimp reads): snowfall-tool import makes a\n"
    "                 temporary data folder of it, removed when the show ends\n"
    "  --up AXIS, --faces N, --flight HOW, --seconds N, --tune FILE\n"
    "                 with a MODEL: given to snowfall-tool import as they are (see\n"
    "                 snowfall-tool(1)): the model's up axis (x, y, z, -x, -y or\n"
    "                 -z), its budget of faces (a number or all), the flight\n"
    "                 (orbit or camera), its length (5 to 600 seconds) and the\n"
    "                 music (a module file)\n"
    "  FOLDER         a data folder as the bare argument is played as --data FOLDER\n"
    "  --help         this text\n"
    "  --version      the version\n";

std::string usage() {
  const std::string own = program_places(running_program()).data;
  char text[sizeof kUsageText + 4096];
  // The buffer leaves 4096 bytes for the folder; snprintf cuts a longer path short instead of
  // writing past the buffer. With the program unknown, the installed relative path is shown with a
  // note in place of a resolved folder.
  std::snprintf(text, sizeof text, kUsageText,
                own.empty()
                    ? (installed_data_from_program() + std::string(" beside the program")).c_str()
                    : own.c_str());
  return text;
}

// A pixel of one frame, as --history names it.
struct PixelAt {
  int frame = 0, x = 0, y = 0;
};

// FRAME:X,Y with three whole numbers, X below 320 and Y below 200.
std::optional<PixelAt> parse_pixel_at(const char *text) {
  if (!text) return std::nullopt;
  long values[3] = {};
  const char separators[3] = {':', ',', '\0'};
  const char *c = text;
  // Each of the three numbers must start with a digit and be followed by its own separator: ':'
  // after the frame, ',' after X, and the string's end after Y. Example: "120:5,7" gives frame
  // 120, x 5, y 7; "120:5,7x" fails on the last separator.
  for (int i = 0; i < 3; ++i) {
    if (*c < '0' || *c > '9') return std::nullopt;
    for (; *c >= '0' && *c <= '9'; ++c) {
      values[i] = values[i] * 10 + (*c - '0');
      // Giving up past 100000000 keeps the long far from overflow and keeps the later casts to int
      // in range.
      if (values[i] > 100000000) return std::nullopt;
    }
    if (*c != separators[i]) return std::nullopt;
    // The terminating character is never stepped past, so the pointer stays inside the string.
    if (*c) ++c;
  }
  // Only upper bounds need checking, since digits alone cannot make a negative value.
  if (values[1] >= kScreenWidth || values[2] >= kScreenHeight) return std::nullopt;
  return PixelAt{static_cast<int>(values[0]), static_cast<int>(values[1]),
                 static_cast<int>(values[2])};
}

// Each optional stays empty until its option appears, so later checks can tell a given option from
// its default.
struct Options {
  std::optional<std::string> data_dir;
  std::optional<std::string> frames_dir;
  std::optional<std::string> hashes_file;
  std::optional<std::string> record_file;
  std::optional<int> scale;
  std::optional<Scaling> scaling;
  std::optional<StudyView> view;
  std::optional<std::string> stats_file;
  std::optional<std::string> model; // a model file to import and play
  ModelImportOptions import;        // the import's options for that model
  std::optional<PixelAt> history;
  std::optional<int> from, to, start;
  bool timedemo = false;
  bool fullscreen = false;
  bool nosound = false;
};

int usage_error(const std::string &problem) {
  std::fprintf(stderr, "snowfall: %s\n%s", problem.c_str(), usage().c_str());
  return kUsageStatus;
}

// A mistake that one line explains, without the whole usage text.
int one_line_error(const std::string &problem) {
  std::fprintf(stderr, "snowfall: %s\n", problem.c_str());
  return kUsageStatus;
}

std::optional<int> parse_scale(const char *text) {
  if (!text) return std::nullopt;
  int value = 0;
  for (const char *c = text; *c; ++c) {
    // value is tested before the next digit is added, so at most one digit past 16 is ever taken
    // in. Example: "17" becomes 17 and is refused below; "170" is refused on its last digit.
    if (*c < '0' || *c > '9' || value > kMaxScale) return std::nullopt;
    value = value * 10 + (*c - '0');
  }
  // An empty string leaves the loop with value 0 and is refused here, as is "0".
  if (!*text || value < 1 || value > kMaxScale) return std::nullopt;
  return value;
}

// A frame number: 0 or more, digits only.
std::optional<int> parse_frame(const char *text) {
  if (!text || !*text) return std::nullopt;
  int value = 0;
  for (const char *c = text; *c; ++c) {
    // The same guard: stopping once value exceeds 99,999,999 before a digit is added keeps the
    // largest result at 999,999,999, inside int.
    if (*c < '0' || *c > '9' || value > 99'999'999) return std::nullopt;
    value = value * 10 + (*c - '0');
  }
  return value;
}

// Fills `o`; returns a status when the program should end at once.
std::optional<int> parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // value() consumes the next argument by advancing i, so an option's argument is never read
    // again as an option. At the end of argv it yields null, which each option reports as missing.
    const auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    // --help and --version end the program at once with status 0. Arguments before them have
    // already been checked; those after are not looked at.
    if (arg == "--help") {
      std::fputs(usage().c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("snowfall " SNOWFALL_VERSION);
      return 0;
    }
    if (arg == "--timedemo") {
      o.timedemo = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--nosound") {
      o.nosound = true;
    } else if (arg == "--scale") {
      o.scale = parse_scale(value());
      if (!o.scale)
        return usage_error("--scale needs a whole number from 1 to " + std::to_string(kMaxScale));
    } else if (arg == "--scaling") {
      const char *v = value();
      // A missing argument and an unknown name both leave scaling empty and get one message.
      o.scaling = v ? scaling_named(v) : std::nullopt;
      if (!o.scaling) return usage_error("--scaling is sharp, nearest or linear");
    } else if (arg == "--data" || arg == "--frames") {
      const char *v = value();
      // The conditional picks which optional to fill; a repeated option replaces the earlier
      // value.
      if (!v || !*v) return usage_error(arg + " needs a folder");
      (arg == "--data" ? o.data_dir : o.frames_dir).emplace(v);
    } else if (arg == "--frame-hashes") {
      const char *v = value();
      if (!v || !*v) return usage_error("--frame-hashes needs a file name");
      o.hashes_file.emplace(v);
    } else if (arg == "--view") {
      const char *v = value();
      o.view = v ? study_view_named(v) : std::nullopt;
      if (!o.view)
        return one_line_error(
            "--view needs one of show, raw, depth, buckets, faces, wire and overdraw");
    } else if (arg == "--stats") {
      const char *v = value();
      if (!v || !*v) return usage_error("--stats needs a file name");
      o.stats_file.emplace(v);
    } else if (arg == "--history") {
      o.history = parse_pixel_at(value());
      if (!o.history)
        return one_line_error("--history needs FRAME:X,Y: a frame number, then a pixel with X "
                              "from 0 to 319 and Y from 0 to 199");
    } else if (arg == "--from" || arg == "--to" || arg == "--start") {
      // A reference to the one optional this option fills, so the three options share one parse
      // and one message.
      auto &frame = arg == "--from" ? o.from : arg == "--to" ? o.to : o.start;
      frame = parse_frame(value());
      if (!frame) return one_line_error(arg + " needs a frame number, 0 or more");
    } else if (is_model_import_option(arg)) {
      // Import options are stored whatever their order; whether a MODEL was given is checked only
      // once all arguments are read.
      const std::string problem = take_model_import_option(o.import, arg, value());
      if (!problem.empty()) return one_line_error(problem);
    } else if (arg == "--record") {
      const char *v = value();
      if (!v || !*v) return usage_error("--record needs a file name");
      // The container is decided by the file's extension and is checked before anything runs.
      if (!video_format_for(v)) return usage_error("--record writes .mp4, .mkv or .webm files");
      o.record_file.emplace(v);
    } else if (!arg.empty() && arg[0] != '-') {
      // A bare argument that does not start with '-' is the MODEL or FOLDER; "-" alone and "" fall
      // through to unknown option.
      if (o.model) return usage_error("one MODEL or FOLDER at most");
      o.model.emplace(arg);
    } else {
      return usage_error("unknown option " + arg);
    }
  }
  if (o.model) {
    std::error_code ec;
    // An existing folder is taken as --data. An error from is_directory, such as a missing path,
    // leaves the argument a model file, whose import reports the problem later.
    if (std::filesystem::is_directory(*o.model, ec)) {
      if (o.data_dir) return usage_error("--data and a FOLDER exclude each other");
      o.data_dir = std::move(o.model);
      // A moved-from optional still holds a value, so it is reset to mark that no model was given.
      o.model.reset();
    } else if (o.data_dir) {
      return usage_error("--data and a MODEL exclude each other");
    }
  }
  // Runs after the folder case, so import options given with a FOLDER are refused as well.
  if (const std::string option = first_model_import_option(o.import); !o.model && !option.empty())
    return one_line_error(option + " is for a MODEL");
  const bool frame_output = o.frames_dir || o.hashes_file;
  // Counting the headless modes as ints lets one test refuse any two given together.
  const int headless = int{o.timedemo} + int{o.frames_dir.has_value()} +
                       int{o.hashes_file.has_value()} + int{o.record_file.has_value()} +
                       int{o.history.has_value()};
  // The checks below run from the modes to the options that only some modes take; the first one
  // that fails decides the message.
  if (headless > 1)
    return usage_error(
        "--record, --frames, --frame-hashes, --timedemo and --history exclude each other");
  if (o.history && (o.view || o.stats_file))
    return usage_error("--view and --stats are not for --history");
  if (headless == 1 && (o.fullscreen || o.nosound))
    return usage_error("--fullscreen and --nosound are for the window");
  if ((o.timedemo || frame_output) && (o.scale || o.scaling))
    return usage_error("--scale and --scaling are for the window and --record");
  if (o.view && !frame_output && !o.record_file && !o.timedemo)
    return usage_error("--view is for --frames, --frame-hashes, --record and --timedemo (in the "
                       "window, keys choose views)");
  if ((o.from || o.to) && !frame_output && !o.record_file)
    return one_line_error("--from and --to are for --frames, --frame-hashes and --record");
  if (o.start && headless == 1)
    return one_line_error("--start is for the window; headless, --from chooses the first frame");
  // Example: --from 10 --to 5 is refused, while --from 5 --to 5 writes one frame, because
  // FrameRange includes both ends.
  if (o.from && o.to && *o.from > *o.to)
    return one_line_error("--from " + std::to_string(*o.from) + " comes after --to " +
                          std::to_string(*o.to));
  return std::nullopt;
}

// The frames of `range` as DIR/frame-NNNNN.png with the palette the screen
// shows, so each pixel keeps its colour index.
FrameSink png_sink(const std::string &dir, const FrameRange &range) {
  // The lambda copies dir and range, so it stays valid inside the backend after this call returns.
  return [dir, range](int number, std::span<const uint8_t, kScreenPixels> frame,
                      std::span<const uint8_t, kPaletteBytes> palette) {
    // Frames outside the range are dropped here, so the sink may be called for every presented
    // frame.
    if (!range.contains(number)) return;
    char name[32];
    // %05d pads to five digits, as in frame-00042.png. Longer numbers still fit the 32-byte name.
    std::snprintf(name, sizeof name, "/frame-%05d.png", number);
    const std::string problem =
        write_indexed_png(dir + name, frame, kScreenWidth, kScreenHeight, palette);
    // A failed write is handed to show_fail with status 1 instead of being skipped.
    if (!problem.empty()) show_fail(ConsoleStream::err, "snowfall: " + problem + "\n", 1);
  };
}

// A line for each frame of `range`: its number and its frame_hash.
FrameSink hash_sink(std::FILE *out, const FrameRange &range) {
  return [out, range](int number, std::span<const uint8_t, kScreenPixels> frame,
                      std::span<const uint8_t, kPaletteBytes> palette) {
    // Each line is the number, a space and the hash padded to eight hex digits.
    if (range.contains(number)) std::fprintf(out, "%d %08x\n", number, frame_hash(frame, palette));
  };
}

void print_stage_time(const char *stage, const StageTime &t) {
  std::fputs(stage_time_line(stage, t).c_str(), stderr);
}

// How the headless run goes: through study mode or not, which frames, and
// where the show's console text goes.
struct HeadlessRun {
  const PlatformBackend *headless;
  std::optional<StudyOptions> study;
  FrameRange range;
  // When set, every backend that play installs is wrapped by console_on_stderr.
  bool console_on_stderr = false;
};

// Runs the show from its start: the frames before the range unseen, then
// those of the range; each frame's time goes to the stage it ran in.
int play(const ShowConfig &config, const HeadlessRun &run, StageTime *picture, StageTime *scene) {
  using Clock = std::chrono::steady_clock;
  // use wraps every backend the same way, so the study backend installed later also sends console
  // text to standard error.
  const auto use = [&run](const PlatformBackend *backend) {
    platform_use(run.console_on_stderr ? console_on_stderr(backend) : backend);
  };
  use(run.headless);
  show_start(config);
  // Frames before from are played unseen, and the study backend is installed only afterwards, so
  // views and statistics cover the range alone.
  bool more = show_skip_to(run.range.from);
  if (run.study) use(study_backend(run.headless, *run.study));
  // show_frames_presented counts frames already shown. Example: with to 5 the loop ends once frame
  // 5 is out, after six frames; with to at INT_MAX it runs until the show ends.
  while (more && show_frames_presented() <= run.range.to) {
    // The stage is read before the frame, so a frame that moves the show from picture to scene is
    // timed as a picture frame.
    const ShowStage stage = show_stage();
    const auto t0 = Clock::now();
    more = run.study ? study_frame() : show_frame();
    StageTime &t = stage == ShowStage::picture ? *picture : *scene;
    t.frames += 1;
    t.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const int status = show_shutdown();
  if (run.study) study_finish();
  return status;
}

// The window's display; false when there is none, after saying so.
bool display_ready() {
  std::string problem;
  // On success the display stays up for the window that follows.
  if (window_display_available(problem)) return true;
  std::fprintf(stderr,
               "snowfall: %s; without a display, play headless: --record FILE, --frames DIR "
               "or --timedemo\n",
               problem.c_str());
  window_backend_quit();
  return false;
}

// Plays the show in the window; the window's platform ends with the show.
int play_in_window(const ShowConfig &config, const Options &options, StatsFile *stats,
                   bool console_on_err) {
  if (!display_ready()) return kUsageStatus;
  WindowOptions window;
  // The window's defaults are scale 3 and sharp scaling; --record takes scale 4 in main.
  window.scale = options.scale.value_or(3);
  window.fullscreen = options.fullscreen;
  window.nosound = options.nosound;
  window.scaling = options.scaling.value_or(Scaling::sharp);
  // The window always runs through study mode, starting in the show view, so its keys work whether
  // or not --stats was given.
  const PlatformBackend *study =
      study_backend(window_backend(window), StudyOptions{StudyView::show, stats});
  platform_use(console_on_err ? console_on_stderr(study) : study);
  study_allow_going_to(config);
  int status;
  try {
    show_start(config);
    // --start goes to the frame and plays on (pause false); main has already checked it against
    // the show's length.
    if (options.start) study_go_to(*options.start, false);
    // study_frame does all the work of each frame until the show ends, so the loop body is empty.
    while (study_frame()) {
    }
    status = show_shutdown();
    study_finish();
  } catch (const ShowExit &exit) {
    // A fatal exit skips show_shutdown and study_finish, but window_backend_quit below still runs.
    status = exit.status;
  }
  window_backend_quit();
  return status;
}

// The history of one pixel: the show runs headless without output to the
// frame, whose history is printed as one JSON line; the closing text is not
// written, so the line is all standard output holds.
PlatformBackend quiet_backend;

int print_history(const ShowConfig &config, const PixelAt &at) {
  // A copy of the headless backend whose console keeps only error text, so the JSON line is all
  // that standard output holds.
  quiet_backend = *headless_backend();
  quiet_backend.write_console = [](ConsoleStream stream, std::string_view text) {
    if (stream == ConsoleStream::err) std::fwrite(text.data(), 1, text.size(), stderr);
  };
  platform_use(&quiet_backend);
  const auto past_the_end = [&](int frames) {
    return one_line_error("--history: frame " + std::to_string(at.frame) +
                          " is past the show's last frame, " + std::to_string(frames - 1));
  };
  try {
    show_start(config);
    // Plays until frame at.frame has been presented, so the last frame run is the one asked for
    // and its drawing is what FrameStudy reads.
    while (show_frames_presented() <= at.frame) {
      const int before = show_frames_presented();
      const bool more = show_frame();
      // Once the scene stage has begun, the show's length is known.
      if (show_stage() == ShowStage::scene && show_state().stage == ShowStage::picture) {
        // This is checked when show_stage reports the scene while show_state still holds the
        // picture stage. Example: the scene begins after 600 frames and has 1000 frames, so the
        // show has 1600 frames and frame 1600 or later is refused without playing the scene.
        const int frames = show_frames_presented() + show_scene_frames_at_one_tick();
        if (at.frame >= frames) return past_the_end(frames);
      }
      // A show that ends first: before + 1 counts the frame just run. Example: 10 frames before
      // the last step make 11, the last numbered 10.
      if (!more && show_frames_presented() <= at.frame) return past_the_end(before + 1);
    }
    FrameStudy study;
    const PixelHistory history = pixel_history(study, at.x, at.y);
    std::printf("%s\n", history_json(history, study).c_str());
    std::fflush(stdout);
    // Returns the show's own status; its closing text goes nowhere, because the quiet console
    // drops everything but error text.
    return show_shutdown();
  } catch (const ShowExit &exit) {
    return exit.status;
  }
}

// Opens /dev/null on whichever of descriptors 0 to 2 is closed, so that no
// file the program opens later lands there: a capture's soundtrack opened as
// descriptor 2 would take in every line written to stderr.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // F_GETFD fails with EBADF only on a closed descriptor, and any other outcome leaves that
    // descriptor alone. Going from 0 upward keeps every lower descriptor open, so each open lands
    // on the closed one found.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is fd
    if (::open("/dev/null", O_RDWR) < 0) return;
  }
}

// What keeps the video from being written beside FILE (its folder missing);
// "" when nothing does.
std::string record_folder_problem(const std::string &file) {
  std::filesystem::path folder = std::filesystem::path(file).parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  if (folder.empty()) folder = ".";
  const std::string problem = data_folder_problem(folder.string());
  return problem.empty()
             ? ""
             : "cannot write the video to " + file + ": " + folder.string() + ": " + problem;
}

// Imports the model into `imported` with the program's snowfall-tool; the
// one-line problem when it cannot.
std::string import_model(ImportedModelFolder &imported, const Options &options) {
  const char *path = std::getenv("PATH");
  // The tool is looked for from the running program and PATH, for this exact version.
  const ToolSearch tool = find_import_tool(running_program(), path ? path : "", SNOWFALL_VERSION);
  if (tool.tool.empty()) return *options.model + ": " + no_import_tool_message(tool);
  std::string problem;
  if (!imported.import(tool.tool, *options.model, options.import, problem))
    return *options.model + ": " + problem;
  return "";
}

} // namespace

int main(int argc, char **argv) {
  // Runs before anything opens a file, so no later file can take descriptor 0, 1 or 2.
  open_standard_descriptors();
  Options options;
  // parse returns a status only when the program should end: 0 after --help or --version,
  // kUsageStatus on a mistake.
  if (const auto status = parse(argc, argv, options)) return *status;
  if (options.data_dir) {
    // A bare FOLDER has been moved into data_dir by parse, so it is checked here too.
    const std::string problem = data_folder_problem(*options.data_dir);
    if (!problem.empty()) {
      std::fprintf(stderr, "snowfall: --data %s: %s\n", options.data_dir->c_str(), problem.c_str());
      return kUsageStatus;
    }
  }

  // Everything the command line names is checked, and the files it names
  // made, before anything starts: a model's import can take a while.
  const bool windowed = !options.record_file && !options.frames_dir && !options.hashes_file &&
                        !options.timedemo && !options.history;
  // (A model's import can take long, so then the display too; its temporary
  // folder's watcher is forked before the display's libraries start.)
  ImportedModelFolder imported;
  // The temporary folder is made first. In the window the display is then checked before the long
  // import, so a missing display fails without waiting for it.
  if (options.model) {
    std::string problem;
    if (!imported.make_folder(problem)) return one_line_error(*options.model + ": " + problem);
    // Here display_ready has already printed its reason.
    if (windowed && !display_ready()) return kUsageStatus;
  }
  if (options.record_file) {
    const std::string problem = record_folder_problem(*options.record_file);
    if (!problem.empty()) return one_line_error(problem);
  }
  // A missing or read-only folder for the statistics is a mistake on the
  // command line.
  StatsFile stats;
  if (options.stats_file) {
    std::string problem;
    // Opening the file now turns a missing or read-only folder into a command-line error before
    // the show runs.
    if (!stats.open(*options.stats_file, problem))
      return one_line_error("cannot write the statistics to " + problem);
  }
  std::error_code ec;
  if (options.frames_dir) {
    // create_directories makes missing parents too and succeeds when the folder already exists.
    std::filesystem::create_directories(*options.frames_dir, ec);
    if (ec)
      return one_line_error("cannot make the folder " + *options.frames_dir + ": " + ec.message());
  }
  File hashes;
  if (options.hashes_file) {
    // Opened before the show runs, so a bad path fails at once and not after a long run.
    hashes = open_file(options.hashes_file->c_str(), "w");
    if (!hashes)
      return one_line_error("cannot write the frame hashes to " + *options.hashes_file + ": " +
                            std::strerror(errno));
  }

  // A model is imported into its temporary data folder.
  if (options.model) {
    if (const std::string problem = import_model(imported, options); !problem.empty())
      return one_line_error(problem);
    // parse refuses --data together with a model, so the imported folder is the only data folder.
    options.data_dir = imported.data();
  }

  // The data folder, found before the show starts.
  const std::string cwd = std::filesystem::current_path(ec).string();
  // When current_path fails, "." is searched in its place.
  const DataSearch search = find_show_data(options.data_dir, ec ? "." : cwd, running_program());
  if (!search.dir) {
    std::fprintf(stderr, "snowfall: %s\n", no_show_data_message(search).c_str());
    // After the one-line reason, the show's own fatal line goes to standard output and the status
    // is 255.
    std::fputs("TOTALLY FATAL ERROR, DIE...\r\n", stdout);
    return 255;
  }
  const ShowConfig config{*search.dir};

  // --history plays the show itself and checks its own frame against the length, so it returns
  // before the range check.
  if (options.history) return print_history(config, *options.history);

  // The frames asked for, checked against the show's length before any is
  // written: that needs the show's picture stage played unseen.
  const FrameRange range{options.from.value_or(0), options.to.value_or(INT_MAX)};
  // Counting frames plays the picture stage once, so it happens only when a range or a start frame
  // needs checking.
  if (options.from || options.to || options.start) {
    int frames = 0;
    try {
      frames = headless_show_frames(config);
    } catch (const ShowExit &exit) {
      return exit.status;
    }
    // parse forbids --start together with --from or --to, so one of the two checks covers each
    // case. --start becomes a range from it to the end, where only from can be past the last
    // frame.
    const std::string problem =
        options.start ? frame_range_problem(FrameRange{*options.start}, frames, "--start")
                      : frame_range_problem(range, frames, "--from");
    if (!problem.empty()) return one_line_error(problem);
  }

  StatsFile *const stats_file = options.stats_file ? &stats : nullptr;
  // Study mode runs headless only when a view or statistics are asked for.
  const bool study = options.view || stats_file;
  const StudyOptions study_options{options.view.value_or(StudyView::show), stats_file};
  // With the statistics on standard output, the show's own text goes to
  // standard error, so that it cannot mix with them.
  const bool console_on_err = options.stats_file == "-";

  // --record is the only headless mode that takes a scale; its default is 4.
  if (options.record_file)
    return record_show(config, RecordOptions{*options.record_file, options.scale.value_or(4),
                                             options.scaling.value_or(Scaling::sharp),
                                             study ? std::optional(study_options) : std::nullopt,
                                             range, console_on_err});
  // With none of the headless modes left, the show plays in the window.
  if (!options.frames_dir && !options.hashes_file && !options.timedemo)
    return play_in_window(config, options, stats_file, console_on_err);

  // The backend is chosen below, by which output was asked for.
  HeadlessRun run{nullptr, study ? std::optional(study_options) : std::nullopt, range,
                  console_on_err};
  if (options.frames_dir) {
    run.headless = headless_backend(png_sink(*options.frames_dir, range));
  } else if (options.hashes_file) {
    run.headless = headless_backend(hash_sink(hashes.get(), range));
  } else {
    // The timedemo uses a headless backend with no frame sink.
    run.headless = headless_backend();
  }

  StageTime picture, scene;
  int status;
  try {
    status = play(config, run, &picture, &scene);
  } catch (const ShowExit &exit) {
    return exit.status;
  }
  // Buffered hash lines can fail only when flushed, so fclose is checked. release hands the FILE
  // over so that File does not close it a second time.
  if (hashes && std::fclose(hashes.release()) != 0) {
    std::fprintf(stderr, "snowfall: cannot write the frame hashes to %s: %s\n",
                 options.hashes_file->c_str(), std::strerror(errno));
    return 1;
  }
  // The timing lines are printed only after the run has ended and the hash file is closed; the
  // show's status is still returned.
  if (options.timedemo) {
    print_stage_time("picture", picture);
    print_stage_time("scene", scene);
  }
  return status;
}
