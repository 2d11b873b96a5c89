// Study mode against two references it cannot influence: the same show run
// without it (every show frame must be the same), and snowfall-tool render,
// which draws a keyframe through its own road from the scene file (the views
// of a frame must agree with its picture, depth and counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "engine/reset.h"
#include "fixture_show.h"
#include "platform/scripted.h"
#include "show/driver.h"
#include "study/redraw.h"
#include "study/study.h"
#include "study/views.h"
#include "support/png_read.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

using Keys = std::map<int, std::vector<PortKeyEvent>>;

// One run of the fixture show, every call of the loop recorded: the frames
// the backend was given, whether each was a still, and study mode's status
// and the driver's fr when it was presented.
struct StudyRun {
  int status = -1;
  ScriptedPlatform platform;
  std::vector<StudyStatus> study;
  std::vector<float> fr;
  std::vector<ShowStage> stage;
  // Called after each presented frame, with its number.
  std::function<void(int)> after;
};

void play(StudyRun &run, bool with_study, const Keys &keys = {}) {
  engine_reset();
  run.platform.keys = [&keys](int frame) {
    const auto at = keys.find(frame);
    return at == keys.end() ? std::vector<PortKeyEvent>{} : at->second;
  };
  const PlatformBackend *scripted = scripted_backend(run.platform);
  platform_use(with_study ? study_backend(scripted, StudyOptions{}) : scripted);
  const FatalHandler harness = set_fatal_handler(throwing_fatal_handler);
  try {
    show_start(ShowConfig{fixture_show().string()});
    for (bool more = true; more;) {
      more = with_study ? study_frame() : show_frame();
      run.study.push_back(with_study ? study_status()
                                     : StudyStatus{StudyView::show, false, false, false, -1});
      run.fr.push_back(show_state().fr);
      run.stage.push_back(show_state().stage);
      if (run.after) run.after(static_cast<int>(run.platform.frames.size()) - 1);
    }
    run.status = show_shutdown();
  } catch (const ShowExit &exit) {
    run.status = exit.status;
  }
  set_fatal_handler(harness);
  platform_use(nullptr);
}

PortKeyEvent key(PortKey k, bool shift = false) { return {k, shift}; }

bool plain_show(const StudyStatus &s) {
  return s.view == StudyView::show && !s.statistics && !s.help && s.faces < 0;
}

// The first presented frame of the scene stage drawn at keyframe `fr`.
int frame_at(const StudyRun &run, float fr) {
  for (size_t i = 0; i < run.fr.size(); ++i)
    if (run.stage[i] == ShowStage::scene && run.fr[i] == fr) return static_cast<int>(i);
  return -1;
}

// Views, overlays, pauses, single steps and face by face at chosen frames of
// both stages; the frames presented in the show's view are those of a run
// without study mode, frame for frame, to the end of the run.
TEST(StudyMode, FramesInTheShowsViewAreThoseOfARunWithoutIt) {
  StudyRun plain;
  play(plain, false);
  ASSERT_EQ(plain.status, 0);
  const int scene = frame_at(plain, 1.0f);
  ASSERT_GT(scene, 0);

  // Key frames count every presented frame, stills included.
  Keys keys;
  int n = 20;
  const auto at = [&](std::vector<PortKeyEvent> k) { keys[n++] = std::move(k); };
  at({key(PortKey::digit_3)}); // depth
  at({key(PortKey::s)});       // statistics
  at({key(PortKey::v), key(PortKey::h)});
  at({key(PortKey::space)}); // pause in the picture stage
  at({key(PortKey::right_bracket)});
  at({key(PortKey::period)}); // one frame
  at({key(PortKey::home)});
  at({key(PortKey::period), key(PortKey::period)});
  at({});
  at({key(PortKey::space)}); // resume
  at({key(PortKey::digit_1), key(PortKey::s), key(PortKey::h)});
  n = scene + 10; // in the scene stage, past the stills above
  for (const PortKey k :
       {PortKey::digit_6, PortKey::space, PortKey::end, PortKey::left_bracket, PortKey::period,
        PortKey::digit_5, PortKey::right_bracket, PortKey::period, PortKey::digit_7,
        PortKey::escape, PortKey::digit_4, PortKey::digit_2, PortKey::v, PortKey::digit_1})
    at({key(k, k == PortKey::left_bracket)});

  StudyRun studied;
  play(studied, true, keys);
  ASSERT_EQ(studied.status, 0);

  size_t show_frames = 0, compared = 0, other = 0, stills = 0;
  for (size_t i = 0; i < studied.platform.frames.size(); ++i) {
    if (studied.platform.stills[i]) {
      ++stills;
      continue;
    }
    ASSERT_LT(show_frames, plain.platform.frames.size());
    if (plain_show(studied.study[i])) {
      EXPECT_EQ(studied.platform.frames[i], plain.platform.frames[show_frames])
          << "presented frame " << i << ", show frame " << show_frames;
      ++compared;
    } else if (studied.platform.frames[i] != plain.platform.frames[show_frames]) {
      ++other;
    }
    ++show_frames;
  }
  EXPECT_EQ(show_frames, plain.platform.frames.size());
  EXPECT_EQ(studied.platform.palette, plain.platform.palette) << "the show's palette is back";
  EXPECT_GT(stills, 5u);
  EXPECT_GT(other, 5u); // the views did show something else
  EXPECT_GT(compared, plain.platform.frames.size() - 40);
}

// While paused nothing moves: the stills of a pause without keys are the
// paused frame, and one step presents exactly the show's next frame.
TEST(StudyMode, APauseHoldsTheFrameAndAStepPresentsTheNextShowFrame) {
  StudyRun plain;
  play(plain, false);
  const int paused = frame_at(plain, 1.0f);
  ASSERT_GT(paused, 0);
  StudyRun studied;
  const Keys keys{{paused + 1, {key(PortKey::space)}},
                  {paused + 4, {key(PortKey::period)}},
                  {paused + 7, {key(PortKey::space)}}};
  play(studied, true, keys);
  ASSERT_EQ(studied.status, 0);
  const auto &frames = studied.platform.frames;
  const auto &stills = studied.platform.stills;
  for (int i = paused + 1; i <= paused + 3; ++i) {
    EXPECT_TRUE(stills[i]);
    EXPECT_EQ(frames[i], plain.platform.frames[paused]) << "still " << i;
  }
  EXPECT_FALSE(stills[paused + 4]);
  EXPECT_EQ(frames[paused + 4], plain.platform.frames[paused + 1]);
  EXPECT_NE(frames[paused + 4], frames[paused + 3]);
  for (int i = paused + 5; i <= paused + 6; ++i)
    EXPECT_EQ(frames[i], plain.platform.frames[paused + 1]) << "still " << i;
  EXPECT_EQ(frames[paused + 7], plain.platform.frames[paused + 2]);
}

// ---- against snowfall-tool render ------------------------------------------

struct Rendered {
  ToolRun run;
  long objects = -1, faces = -1, pixels = -1;
  Png frame, depth;
};

Rendered render_keyframe(float fr) {
  const fs::path dir = fresh_folder("study-render");
  const std::string out = (dir / "out.png").string(), depth = (dir / "depth.png").string();
  Rendered r;
  char frame[32];
  std::snprintf(frame, sizeof frame, "%g", static_cast<double>(fr));
  r.run = run_tool({"render", (fixture_show() / "toot.3ds").string(), "--camera", "2", "--frame",
                    frame, "--window", "2,25,318,175", "--data", fixture_show().string(), "--out",
                    out, "--depth", depth});
  std::sscanf(r.run.out.c_str(), "{\"objects\":%ld,\"faces\":%ld,\"pixels\":%ld}", &r.objects,
              &r.faces, &r.pixels);
  r.frame = read_png(out);
  r.depth = read_png(depth);
  return r;
}

// At keyframes 1, 2.5 and 4 of the fixture's flight, the frame drawn again
// (face by face at N = all) is the tool's picture; the pixels written at
// least once are the tool's pixel count; the depth view is the tool's depth
// mapped as the view maps it, except at the snow's dots.
TEST(StudyViews, AgreeWithTheRenderToolAtKeyframes) {
  for (const float fr : {1.0f, 2.5f, 4.0f}) {
    SCOPED_TRACE("keyframe " + std::to_string(fr));
    const Rendered tool = render_keyframe(fr);
    ASSERT_EQ(tool.run.status, 0) << tool.run.err;
    ASSERT_EQ(tool.frame.width, kScreenWidth);
    ASSERT_EQ(tool.depth.width, kScreenWidth);

    StudyRun run;
    FrameStudy all;
    Picture depth_view{};
    Palette palette{};
    std::vector<uint8_t> raw;
    bool seen = false;
    run.after = [&](int) {
      const ShowState &s = show_state();
      if (seen || s.stage != ShowStage::scene || s.fr != fr) return;
      seen = true;
      redraw_frame(all);
      raw.assign(s.raw, s.raw + kScreenPixels);
      const ShowBuffers buffers{std::span<const uint8_t, kScreenPixels>(s.shown, kScreenPixels),
                                std::span<const uint8_t, kScreenPixels>(s.raw, kScreenPixels),
                                std::span<const uint16_t, kScreenPixels>(s.depth, kScreenPixels),
                                std::span<const uint8_t, kPaletteBytes>(s.palette, kPaletteBytes)};
      draw_view(StudyView::depth, buffers, all, depth_view, palette);
    };
    play(run, true);
    ASSERT_TRUE(seen);

    // The snow draws its dots in colour 255, the cleared frame's colour, and
    // writes their depth: a pixel of colour 255 in the frame before smoothing
    // is either empty or a dot. The dots are few, so such pixels that differ
    // from an empty pixel of the tool's must be few.
    int written = 0, snow = 0;
    for (int i = 0; i < kScreenPixels; ++i) {
      const int x = i % kScreenWidth, y = i / kScreenWidth;
      EXPECT_EQ(all.colour[i], tool.frame.at(x, y)) << "pixel " << x << "," << y;
      written += all.overdraw[i] >= 1;
      const uint8_t expected = depth_colour(static_cast<uint16_t>(tool.depth.at(x, y)));
      if (raw[i] == 255) {
        snow += tool.frame.at(x, y) != 255 || depth_view[i] != expected;
        continue;
      }
      EXPECT_EQ(depth_view[i], expected) << "pixel " << x << "," << y;
    }
    EXPECT_EQ(written, tool.pixels);
    EXPECT_GT(written, 1000);
    EXPECT_LT(snow, 2000);
    EXPECT_EQ(all.objects, tool.objects);
    EXPECT_EQ(static_cast<long>(all.faces.size()), tool.faces);
  }
}

// Face by face: N = 1 differs from N = 0 only in the pixels the first face
// wrote and in the outline drawn over it.
TEST(StudyViews, TheFirstFaceAddsOnlyItsPixelsAndItsOutline) {
  StudyRun plain;
  play(plain, false);
  const int paused = frame_at(plain, 2.0f);
  ASSERT_GT(paused, 0);
  FrameStudy first;
  StudyRun studied;
  studied.after = [&](int frame) {
    if (frame == paused) redraw_frame(first, 1);
  };
  const Keys keys{{paused + 1, {key(PortKey::space)}},
                  {paused + 2, {key(PortKey::home)}},
                  {paused + 3, {key(PortKey::right_bracket)}},
                  {paused + 4, {key(PortKey::space)}}};
  play(studied, true, keys);
  ASSERT_EQ(studied.study[paused + 2].faces, 0);
  ASSERT_EQ(studied.study[paused + 3].faces, 1);
  const auto &none = studied.platform.frames[paused + 2];
  const auto &one = studied.platform.frames[paused + 3];
  const Inks inks = palette_inks(studied.platform.palette);
  int changed = 0, pixels = 0;
  for (int i = 0; i < kScreenPixels; ++i) {
    const bool face = first.writer[i] == 0;
    pixels += face;
    if (none[i] == one[i]) continue;
    ++changed;
    EXPECT_TRUE(face || one[i] == inks.bright)
        << "pixel " << i % kScreenWidth << "," << i / kScreenWidth;
  }
  EXPECT_EQ(pixels, first.faces[0].pixels);
  EXPECT_GT(changed, 0);
  EXPECT_EQ(std::count(none.begin(), none.end(), 255), kScreenPixels) << "the cleared frame";
}

// ---- the program ------------------------------------------------------------

ToolRun snowfall(const std::vector<std::string> &args) {
  std::string command = quoted(SNOWFALL_SHOW);
  for (const std::string &arg : args)
    command += " " + quoted(arg);
  return run_shell(command);
}

std::vector<std::vector<std::string>> read_csv(const fs::path &path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(slurp(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');)
      cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// --stats: the header, one row per presented frame numbered as --frames
// numbers them, and at a scene frame the objects and faces filed that
// snowfall-tool render reports for its keyframe.
TEST(StudyProgram, StatisticsHaveARowPerFrameAndTheRenderToolsCounts) {
  const fs::path dir = fresh_folder("study-stats");
  const ToolRun run = snowfall({"--frames", (dir / "frames").string(), "--stats",
                                (dir / "stats.csv").string(), "--data", fixture_show().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = read_csv(dir / "stats.csv");
  ASSERT_FALSE(rows.empty());
  std::string header;
  for (const std::string &cell : rows[0])
    header += (header.empty() ? "" : ",") + cell;
  EXPECT_EQ(header, kStatsHeader);
  const size_t frames = std::distance(fs::directory_iterator(dir / "frames"), {});
  ASSERT_EQ(rows.size(), frames + 1);
  const Rendered tool = render_keyframe(3.0f);
  ASSERT_EQ(tool.run.status, 0);
  int checked = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 14u);
    EXPECT_EQ(rows[i][0], std::to_string(i - 1));
    if (rows[i][1] != "scene" || rows[i][2] != "3.00" || checked++) continue;
    EXPECT_EQ(std::stol(rows[i][4]), tool.objects);
    EXPECT_EQ(std::stol(rows[i][5]), tool.faces);
    EXPECT_LE(std::stol(rows[i][6]), tool.faces);
  }
  EXPECT_EQ(checked, 1);
}

// --view writes each frame as the view shows it, and only that: the show's
// view gives the plain frames, and a run with a view makes as many.
TEST(StudyProgram, FramesOfAViewAreNumberedAsTheShowsFrames) {
  const fs::path dir = fresh_folder("study-view");
  ASSERT_EQ(
      snowfall({"--frames", (dir / "plain").string(), "--data", fixture_show().string()}).status,
      0);
  for (const char *view : {"show", "overdraw"}) {
    const ToolRun run = snowfall(
        {"--frames", (dir / view).string(), "--view", view, "--data", fixture_show().string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / view), {}),
              std::distance(fs::directory_iterator(dir / "plain"), {}));
    const Png plain = read_png((dir / "plain" / "frame-00400.png").string());
    const Png seen = read_png((dir / view / "frame-00400.png").string());
    if (std::string(view) == "show")
      EXPECT_EQ(seen.values, plain.values);
    else
      EXPECT_TRUE(
          std::all_of(seen.values.begin(), seen.values.end(), [](uint32_t v) { return v <= 4; }));
  }
}

// --stats - writes the statistics to standard output from their header on,
// and the show's closing text to standard error; with a range, the rows are
// those of its frames.
TEST(StudyProgram, StatisticsOnStandardOutputKeepTheirStart) {
  const fs::path dir = fresh_folder("study-stats-stdout");
  const ToolRun run = snowfall({"--frames", (dir / "frames").string(), "--stats", "-", "--from",
                                "400", "--to", "402", "--data", fixture_show().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream out(run.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], kStatsHeader);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(lines[static_cast<size_t>(i)].substr(0, 4), std::to_string(399 + i) + ",");
  EXPECT_NE(run.err.find("Greetings go out to"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists("-"));
}

// Mistakes end before start-up with one line and status 1; a statistics file
// that cannot be written to the end stops the show with its name.
TEST(StudyProgram, BadViewsAndStatisticsFilesEndWithOneLine) {
  const fs::path dir = fresh_folder("study-bad");
  const struct {
    std::vector<std::string> args;
    const char *names;
  } cases[] = {
      {{"--frames", (dir / "a").string(), "--view", "zbuffer"}, "--view"},
      {{"--frames", (dir / "b").string(), "--stats", (dir / "missing" / "s.csv").string()},
       "missing/s.csv"},
      {{"--frames", (dir / "c").string(), "--stats", "/proc/no-such-file.csv"},
       "/proc/no-such-file.csv"},
  };
  for (const auto &c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--data", fixture_show().string()});
    const ToolRun run = snowfall(args);
    EXPECT_EQ(run.status, 1) << c.names;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun full = snowfall({"--frames", (dir / "d").string(), "--stats", "/dev/full", "--data",
                                 fixture_show().string()});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;
}

} // namespace
