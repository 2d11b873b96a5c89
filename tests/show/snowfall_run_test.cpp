// The snowfall program run headless: --timedemo and --frames on the tests'
// own show, frames read back with libpng against the frames the show draws
// in the test's process, the console texts and the exit statuses, and the
// default show played from start to end.
#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture_show.h"
#include "show_run.h"
#include "support/png_read.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

ToolRun snowfall(const std::vector<std::string> &args) {
  std::string command = quoted(SNOWFALL_SHOW);
  for (const std::string &arg : args)
    command += " " + quoted(arg);
  return run_shell(command);
}

// "<stage> stage: N frames, S s, F fps" from the timedemo's report.
int stage_frames(const std::string &err, const std::string &stage) {
  const auto at = err.find(stage + " stage: ");
  int frames = -1;
  if (at != std::string::npos)
    std::sscanf(err.c_str() + at + stage.size() + 8, "%d frames", &frames);
  return frames;
}

TEST(SnowfallProgram, TimedemoPlaysBothStagesAndReportsThem) {
  const ToolRun run = snowfall({"--timedemo", "--data", fixture_show().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, closing_text());
  const auto in_process = run_show(fixture_show());
  EXPECT_EQ(stage_frames(run.err, "picture"), in_process->frames_in(ShowStage::picture));
  EXPECT_EQ(stage_frames(run.err, "scene"), 4 * 6 + 162);
  EXPECT_NE(run.err.find(" s, "), std::string::npos);
  EXPECT_NE(run.err.find(" fps\n"), std::string::npos);
}

TEST(SnowfallProgram, FramesAreWrittenAsIndexedPngsWithTheScreensPalette) {
  const fs::path out = fresh_folder("snowfall-frames") / "made" / "here";
  const ToolRun run = snowfall({"--frames", out.string(), "--data", fixture_show().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto in_process = run_show(fixture_show());
  const size_t count = in_process->platform.frames.size();
  size_t files = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(out))
    ++files;
  EXPECT_EQ(files, count);
  for (size_t n : {size_t{0}, size_t{40}, count / 2, count - 1}) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", n);
    const Png png = read_png((out / name).string());
    ASSERT_EQ(png.width, 320) << name;
    ASSERT_EQ(png.height, 200);
    ASSERT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    const std::vector<uint8_t> &frame = in_process->platform.frames[n];
    for (int i = 0; i < 320 * 200; ++i)
      ASSERT_EQ(png.values[static_cast<size_t>(i)], frame[static_cast<size_t>(i)])
          << name << " pixel " << i;
    // The grey ramp's entry i is i / 4 in 6 bits, widened; 255 is black.
    EXPECT_EQ(png.palette[128].red, (32 << 2) | (32 >> 4));
    EXPECT_EQ(png.palette[255].red, 0);
    EXPECT_EQ(png.palette[255].blue, 0);
  }
}

TEST(SnowfallProgram, AMissingSceneWritesOnlyTheFatalLine) {
  const fs::path empty = fresh_folder("snowfall-empty");
  const ToolRun run = snowfall({"--timedemo", "--data", empty.string()});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "TOTALLY FATAL ERROR, DIE...\r\n");
  EXPECT_NE(run.err.find("toot.3ds"), std::string::npos);
}

// The cameras assimp finds in a scene file.
unsigned assimp_cameras(const std::string &path) {
  const aiScene *scene = aiImportFile(path.c_str(), 0);
  if (!scene) return ~0u;
  const unsigned cameras = scene->mNumCameras;
  aiReleaseImport(scene);
  return cameras;
}

// Other people's scenes (assimp's 3DS samples, one camera or none): the show
// stops on its camera message exactly as it always did, and one line on
// stderr says how many cameras the scene has and that the show needs three.
TEST(SnowfallProgram, AScenesMissingCamerasAreNamedOnStderr) {
  const std::string models = "/usr/share/assimp/models/3DS/";
  for (const char *name : {"TargetCameraAnim.3ds", "CameraRollAnim.3ds", "RotatingCube.3DS"}) {
    const unsigned cameras = assimp_cameras(models + name);
    ASSERT_LT(cameras, 3u) << name;
    const fs::path data = fresh_folder("snowfall-cameras");
    fs::copy(fixture_show(), data, fs::copy_options::recursive);
    fs::copy_file(models + name, data / "toot.3ds", fs::copy_options::overwrite_existing);
    const ToolRun run = snowfall({"--timedemo", "--data", data.string()});
    EXPECT_EQ(run.status, 255) << name;
    EXPECT_EQ(run.out, "4Faulty camera N zero length") << name;
    const std::string line = "snowfall: toot.3ds has " + std::to_string(cameras) +
                             (cameras == 1 ? " camera" : " cameras") +
                             "; the show needs three (it sets up with the first and flies the "
                             "third)\n";
    EXPECT_EQ(run.err, line) << name;
  }
  // A scene with its three cameras says nothing of them.
  const ToolRun run = snowfall({"--timedemo", "--data", fixture_show().string()});
  EXPECT_EQ(run.err.find("camera"), std::string::npos) << run.err;
}

TEST(SnowfallProgram, CommandLineMistakesAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char *err;
  } cases[] = {
      {{"--bogus"}, 1, "unknown option --bogus"},
      {{"--data"}, 1, "--data needs a folder"},
      {{"--frames", "x", "--timedemo"}, 1, "exclude each other"},
      {{"--frames", "x", "--frame-hashes", "y"}, 1, "exclude each other"},
      {{"--frame-hashes"}, 1, "--frame-hashes needs a file name"},
      {{"--scaling", "blurry"}, 1, "--scaling is sharp, nearest or linear"},
      {{"--scaling"}, 1, "--scaling is sharp, nearest or linear"},
      {{"--timedemo", "--scaling", "linear"}, 1, "are for the window and --record"},
  };
  for (const auto &c : cases) {
    const ToolRun run = snowfall(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun help = snowfall({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--timedemo"), std::string::npos);
}

// --data is checked before anything starts: a file, or a folder that is not
// there, is a command-line mistake named in one line.
TEST(SnowfallProgram, DataThatIsNoFolderIsRefusedBeforeStartUp) {
  const std::string file = (fixture_show() / "toot.3ds").string();
  const std::string missing = (fixture_show() / "no-such-folder").string();
  const struct {
    std::string data, err;
  } cases[] = {
      {file, "snowfall: --data " + file + ": not a folder\n"},
      {missing, "snowfall: --data " + missing + ": no such folder\n"},
  };
  for (const auto &c : cases) {
    const ToolRun run = snowfall({"--timedemo", "--data", c.data});
    EXPECT_EQ(run.status, 1) << c.data;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// The files of a folder, each one's bytes by its name.
std::map<std::string, std::string> files_in(const fs::path &dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    files[entry.path().filename().string()] = slurp(entry.path());
  return files;
}

std::string frame_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", n);
  return name;
}

// --from N --to M writes frames N to M under their own numbers, each file
// byte for byte the one a whole run writes: in the picture stage, in the
// flight, in the closing window and up to the show's last frame.
TEST(SnowfallProgram, AFrameRangeIsThoseFramesOfAWholeRun) {
  const fs::path dir = fresh_folder("snowfall-ranges");
  ASSERT_EQ(
      snowfall({"--frames", (dir / "whole").string(), "--data", fixture_show().string()}).status,
      0);
  const auto whole = files_in(dir / "whole");
  const int last = static_cast<int>(whole.size()) - 1;
  const int scene = run_show(fixture_show())->first_frame_of(ShowStage::scene);
  ASSERT_GT(scene, 0);
  const struct {
    std::vector<std::string> args;
    int from, to;
  } cases[] = {
      {{"--from", "40", "--to", "43"}, 40, 43}, // picture stage
      {{"--from", std::to_string(scene + 30), "--to", std::to_string(scene + 32)},
       scene + 30,
       scene + 32},                                           // the flight
      {{"--from", std::to_string(last - 5)}, last - 5, last}, // closing window to the end
      {{"--to", "1"}, 0, 1},                                  // from the start
      {{"--from", "7", "--to", "7"}, 7, 7},
      {{"--from", std::to_string(last), "--to", std::to_string(last)}, last, last}, // the last
  };
  for (const auto &c : cases) {
    const fs::path out = dir / ("range-" + std::to_string(c.from));
    std::vector<std::string> args = {"--frames", out.string(), "--data", fixture_show().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = snowfall(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, closing_text());
    const auto range = files_in(out);
    EXPECT_EQ(range.size(), static_cast<size_t>(c.to - c.from + 1)) << c.from;
    for (int n = c.from; n <= c.to; ++n) {
      const auto file = range.find(frame_name(n));
      ASSERT_NE(file, range.end()) << frame_name(n);
      EXPECT_TRUE(file->second == whole.at(frame_name(n))) << frame_name(n) << " differs";
    }
  }
}

// FNV-1a over the frame's colour indices, then over its palette in 6 bits
// (the PNG's 8-bit entries shifted back; entry 255 is black in both), summed
// here from the PNG that --frames wrote, as libpng reads it.
std::string png_frame_hash(const fs::path &file) {
  const Png png = read_png(file.string());
  uint32_t hash = 2166136261u;
  const auto add = [&hash](unsigned byte) { hash = (hash ^ (byte & 255u)) * 16777619u; };
  for (const uint32_t index : png.values)
    add(index);
  for (const png_color &c : png.palette) {
    add(c.red >> 2);
    add(c.green >> 2);
    add(c.blue >> 2);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

// --frame-hashes writes a line for each frame --frames writes (a whole run
// and a range, in the picture stage and the flight): its number and the
// hash of the very picture and palette that frame's PNG holds.
TEST(SnowfallProgram, FrameHashesAreThoseOfTheFramesWritten) {
  const fs::path dir = fresh_folder("snowfall-hashes");
  const std::string data = fixture_show().string();
  ASSERT_EQ(snowfall({"--frames", (dir / "frames").string(), "--data", data}).status, 0);
  const int scene = run_show(fixture_show())->first_frame_of(ShowStage::scene);
  const struct {
    std::vector<std::string> args;
    int from, to; // -1: to the last frame
  } cases[] = {
      {{}, 0, -1},
      {{"--from", "40", "--to", "42"}, 40, 42},
      {{"--from", std::to_string(scene + 3), "--to", std::to_string(scene + 4)},
       scene + 3,
       scene + 4},
  };
  const int frames = static_cast<int>(files_in(dir / "frames").size());
  for (const auto &c : cases) {
    const fs::path file = dir / ("hashes-" + std::to_string(c.from));
    std::vector<std::string> args = {"--frame-hashes", file.string(), "--data", data};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = snowfall(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, closing_text());
    std::string expected;
    for (int n = c.from; n <= (c.to < 0 ? frames - 1 : c.to); ++n)
      expected += std::to_string(n) + " " + png_frame_hash(dir / "frames" / frame_name(n)) + "\n";
    EXPECT_EQ(slurp(file), expected) << c.from;
  }
  const ToolRun unwritable =
      snowfall({"--frame-hashes", (dir / "no-folder" / "h").string(), "--data", data});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write the frame hashes to"), std::string::npos)
      << unwritable.err;
}

// A range that does not fit the show, or an option where it means nothing:
// one line, status 1, and no frame written.
TEST(SnowfallProgram, BadFrameRangesEndWithOneLineBeforeAnyFrame) {
  const fs::path dir = fresh_folder("snowfall-bad-ranges");
  const std::string frames = (dir / "frames").string();
  const int last = static_cast<int>(run_show(fixture_show())->platform.frames.size()) - 1;
  const std::string past = std::to_string(last + 1);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--frames", frames, "--from", "5", "--to", "3"}, "--from 5 comes after --to 3"},
      {{"--frames", frames, "--from", past},
       "--from " + past + " is past the show's last frame, " + std::to_string(last)},
      {{"--frames", frames, "--from", "2", "--to", past},
       "--to " + past + " is past the show's last frame, " + std::to_string(last)},
      {{"--frames", frames, "--from", "-1"}, "--from needs a frame number, 0 or more"},
      {{"--frames", frames, "--to", "ten"}, "--to needs a frame number, 0 or more"},
      {{"--frames", frames, "--start", "3"},
       "--start is for the window; headless, --from chooses the first frame"},
      {{"--timedemo", "--from", "3"},
       "--from and --to are for --frames, --frame-hashes and --record"},
      {{"--to", "3"}, "--from and --to are for --frames, --frame-hashes and --record"},
      {{"--start", past},
       "--start " + past + " is past the show's last frame, " + std::to_string(last)},
  };
  for (const auto &c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--data", fixture_show().string()});
    const ToolRun run = snowfall(args);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, "snowfall: " + c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(files_in(frames).empty()) << c.err;
  }
}

// The build's own program, run from any folder, plays the data the build
// made (build/data) as the installed program plays the installed data.
TEST(SnowfallProgram, TheBuildsProgramFindsTheBuildsDataFromAnyFolder) {
  const fs::path elsewhere = fresh_folder("snowfall-elsewhere");
  const ToolRun run = run_shell("cd " + quoted(elsewhere.string()) + " && " +
                                quoted(SNOWFALL_SHOW) + " --history 0:0,0");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{", 0), 0u) << run.out;
  fs::remove_all(elsewhere);
}

TEST(SnowfallProgram, TheDefaultShowPlaysFromStartToEnd) {
  const ToolRun run =
      snowfall({"--timedemo", "--data", (fs::path(SNOWFALL_BINARY_DIR) / "data").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, closing_text());
  EXPECT_GT(stage_frames(run.err, "picture"), 0);
  EXPECT_EQ(stage_frames(run.err, "scene"), 4 * 900 + 162);
}

} // namespace
