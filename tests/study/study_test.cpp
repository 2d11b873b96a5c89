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
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "engine/reset.h"
#include "fixture_show.h"
#include "platform/scripted.h"
#include "platform/setup_screen.h"
#include "show/driver.h"
#include "study/history.h"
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
  bool going = false; // study mode may go to a frame
  fs::path data;      // the show's data folder; empty: the fixture show
};

void play(StudyRun &run, bool with_study, const Keys &keys = {}, const StudyOptions &options = {}) {
  engine_reset();
  run.platform.keys = [&keys](int frame) {
    const auto at = keys.find(frame);
    return at == keys.end() ? std::vector<PortKeyEvent>{} : at->second;
  };
  const PlatformBackend *scripted = scripted_backend(run.platform);
  platform_use(with_study ? study_backend(scripted, options) : scripted);
  const std::string data = run.data.empty() ? fixture_show().string() : run.data.string();
  if (run.going) study_allow_going_to(ShowConfig{data});
  const FatalHandler harness = set_fatal_handler(throwing_fatal_handler);
  try {
    show_start(ShowConfig{data});
    for (bool more = true; more;) {
      more = with_study ? study_frame() : show_frame();
      run.study.push_back(with_study
                              ? study_status()
                              : StudyStatus{StudyView::show, false, false, false, -1, false, 0, 0});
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

// Paused in the scene stage, one face drawn face by face (a redraw of the
// frame) and End (all of them), then resumed: every show frame from there to
// the end is the frame a run without study mode presents.
TEST(StudyMode, ResumingAfterAFaceByFaceRedrawKeepsTheShowsFrames) {
  StudyRun plain;
  play(plain, false);
  ASSERT_EQ(plain.status, 0);
  const int scene = frame_at(plain, 1.0f);
  ASSERT_GT(scene, 0);
  for (const PortKey step : {PortKey::right_bracket, PortKey::end}) {
    SCOPED_TRACE(step == PortKey::end ? "End" : "]");
    Keys keys;
    keys[scene] = {key(PortKey::space)};
    keys[scene + 1] = {key(step)};
    keys[scene + 2] = {key(PortKey::space)};
    StudyRun studied;
    play(studied, true, keys);
    ASSERT_EQ(studied.status, 0);
    size_t show_frames = 0, compared = 0;
    for (size_t i = 0; i < studied.platform.frames.size(); ++i) {
      if (studied.platform.stills[i]) continue;
      ASSERT_LT(show_frames, plain.platform.frames.size());
      EXPECT_TRUE(studied.platform.frames[i] == plain.platform.frames[show_frames])
          << "presented frame " << i << " is not show frame " << show_frames;
      ++show_frames;
      compared += i > static_cast<size_t>(scene);
    }
    EXPECT_EQ(show_frames, plain.platform.frames.size());
    EXPECT_GT(compared, 100u);
  }
}

// The presented frames of `run` in the show's view that are not the frames
// of `plain` at the same place (a run without pauses presents no stills), as
// "frame N" for the first few and a count.
std::string show_frames_unlike(const StudyRun &run, const StudyRun &plain, size_t &compared) {
  std::string unlike;
  size_t count = 0;
  compared = 0;
  for (size_t i = 0; i < run.platform.frames.size() && i < plain.platform.frames.size(); ++i) {
    if (!plain_show(run.study[i])) continue;
    ++compared;
    if (run.platform.frames[i] == plain.platform.frames[i]) continue;
    if (count++ < 5) unlike += "frame " + std::to_string(i) + " ";
  }
  return count == 0 ? "" : unlike + "(" + std::to_string(count) + " in all)";
}

// Study mode's work beside a running show leaves the show as it was: with the
// statistics written (every scene frame drawn again before it is presented),
// and with each view switched on for one frame and back to the show's for
// the next all through the scene stage, every frame presented in the show's
// view is the frame a run without study mode presents there.
TEST(StudyMode, StatisticsAndViewsLeaveEveryShowFrameAsItWas) {
  StudyRun plain;
  play(plain, false);
  ASSERT_EQ(plain.status, 0);
  const auto first_scene = static_cast<int>(
      std::find(plain.stage.begin(), plain.stage.end(), ShowStage::scene) - plain.stage.begin());
  const int frames = static_cast<int>(plain.platform.frames.size());
  ASSERT_LT(first_scene + 100, frames);

  const fs::path dir = fresh_folder("study-unchanged");
  StatsFile stats;
  std::string problem;
  ASSERT_TRUE(stats.open((dir / "stats.csv").string(), problem)) << problem;
  StudyRun counted;
  play(counted, true, {}, StudyOptions{StudyView::show, &stats});
  ASSERT_EQ(counted.status, 0);
  EXPECT_TRUE(stats.close());
  EXPECT_EQ(counted.platform.frames.size(), plain.platform.frames.size());
  size_t compared = 0;
  EXPECT_EQ(show_frames_unlike(counted, plain, compared), "") << "with the statistics written";
  EXPECT_EQ(compared, plain.platform.frames.size());

  Keys keys;
  const PortKey views[] = {PortKey::digit_2, PortKey::digit_3, PortKey::digit_4,
                           PortKey::digit_5, PortKey::digit_6, PortKey::digit_7};
  for (int f = first_scene, k = 0; f + 1 < frames; f += 2, ++k) {
    keys[f] = {key(views[k % std::size(views)])};
    keys[f + 1] = {key(PortKey::digit_1)};
  }
  StudyRun switched;
  play(switched, true, keys);
  ASSERT_EQ(switched.status, 0);
  EXPECT_EQ(switched.platform.frames.size(), plain.platform.frames.size());
  EXPECT_EQ(show_frames_unlike(switched, plain, compared), "") << "with the views switched";
  EXPECT_GE(compared, static_cast<size_t>(first_scene + (frames - first_scene) / 2));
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

// ---- going to a frame -------------------------------------------------------

// Going to a frame shows each frame reached on the way (with the target
// below it) and reads the keys: Esc stops the going there, and that frame is
// then the frame gone to, a run's own frame. The frame rate starts afresh.
TEST(StudyGoing, EscStopsTheGoingAtTheFrameReachedWhichIsARunsFrame) {
  StudyRun plain;
  play(plain, false);
  ASSERT_EQ(plain.status, 0);
  StudyRun run;
  run.going = true;
  StudyOptions options;
  options.going_progress_ms = 0; // a picture after every frame played
  // Presented: frames 0 to 4, a still; then G 150 Enter, and one picture of
  // the going after each frame played: the k-th shows frame k - 1 at 5 + k.
  constexpr int kStopAfter = 40;
  Keys keys;
  keys[5] = {key(PortKey::space)};
  keys[6] = {key(PortKey::g), key(PortKey::digit_1), key(PortKey::digit_5), key(PortKey::digit_0),
             key(PortKey::enter)};
  keys[6 + kStopAfter] = {key(PortKey::escape)};
  keys[6 + kStopAfter + 3] = {key(PortKey::space)};
  // Should the going not have stopped, Space paused the show: Esc resumes it.
  keys[6 + kStopAfter + 30] = {key(PortKey::escape)};
  std::map<int, double> rate; // by the frame presented last
  run.after = [&rate](int frame) { rate[frame] = study_frame_rate(); };
  play(run, true, keys, options);
  ASSERT_EQ(run.status, 0) << run.platform.err;
  EXPECT_NE(run.platform.err.find("at frame " + std::to_string(kStopAfter) +
                                  " (the going stopped there), paused"),
            std::string::npos)
      << run.platform.err;
  const auto &frames = run.platform.frames;
  ASSERT_GT(frames.size(), static_cast<size_t>(6 + kStopAfter + 4));
  const size_t above_the_text = (kScreenHeight - 31) * kScreenWidth;
  for (int k = 1; k <= kStopAfter; ++k) {
    const std::vector<uint8_t> &going = frames[5 + k], &reached = plain.platform.frames[k - 1];
    EXPECT_TRUE(run.platform.stills[5 + k]) << k;
    EXPECT_TRUE(std::equal(going.begin(), going.begin() + above_the_text, reached.begin()))
        << "the going's picture " << k << " is frame " << k - 1 << " above its text";
    EXPECT_NE(going, reached) << "the going's picture " << k << " has its text";
  }
  EXPECT_EQ(frames[6 + kStopAfter], plain.platform.frames[kStopAfter]) << "the frame gone to";
  // Resumed, the show plays on from there as the run does.
  for (int k = 1; k <= 20; ++k)
    EXPECT_EQ(frames[6 + kStopAfter + 2 + k], plain.platform.frames[kStopAfter + k])
        << "frame " << kStopAfter + k;
  EXPECT_GT(rate[4], 0) << "frames before the going have a rate";
  EXPECT_EQ(rate.at(6 + kStopAfter + 3), 0) << "the first show frame after the going";
  EXPECT_GT(rate.at(6 + kStopAfter + 4), 0) << "and the frame after it";
}

// ---- pixel history -----------------------------------------------------------

struct ToolCover {
  int object, face, depth, before, colour;
  bool operator==(const ToolCover &) const = default;
};

// The faces snowfall-tool render draws over pixel (x, y) at keyframe `fr`:
// it draws each face alone into buffers of its own to see whether it covers
// the pixel, then into its frame.
std::vector<ToolCover> tool_covers(float fr, int x, int y, Png &frame) {
  const fs::path dir = fresh_folder("study-covers");
  char keyframe[32], pixel[32];
  std::snprintf(keyframe, sizeof keyframe, "%g", static_cast<double>(fr));
  std::snprintf(pixel, sizeof pixel, "%d,%d", x, y);
  const ToolRun run =
      run_tool({"render", (fixture_show() / "toot.3ds").string(), "--camera", "2", "--frame",
                keyframe, "--window", "2,25,318,175", "--data", fixture_show().string(), "--out",
                (dir / "out.png").string(), "--pixel", pixel});
  EXPECT_EQ(run.status, 0) << run.err;
  frame = read_png((dir / "out.png").string());
  std::vector<ToolCover> covers;
  const std::regex cover(
      R"(\{"object":(\d+),"face":(\d+),"depth":(\d+),"before":(\d+),"colour":(\d+)\})");
  for (std::sregex_iterator at(run.out.begin(), run.out.end(), cover), end; at != end; ++at)
    covers.push_back({std::stoi((*at)[1]), std::stoi((*at)[2]), std::stoi((*at)[3]),
                      std::stoi((*at)[4]), std::stoi((*at)[5])});
  return covers;
}

// At three keyframes, for the pixel most often written, one written once,
// one no face reaches and one outside the camera window: the faces listed
// are those the render tool draws over the pixel, in the same order with the
// same depths and colours; each passed exactly when its depth was below the
// buffer's; the colour is its texel; the last to pass is the pixel's writer,
// and the faces' colour is the tool's pixel.
TEST(PixelHistory, FacesAreThoseTheRenderToolDrawsOverThePixel) {
  for (const float fr : {1.0f, 2.5f, 4.0f}) {
    SCOPED_TRACE("keyframe " + std::to_string(fr));
    StudyRun run;
    FrameStudy all, traced;
    std::vector<PixelHistory> histories;
    bool seen = false;
    run.after = [&](int) {
      const ShowState &s = show_state();
      if (seen || s.stage != ShowStage::scene || s.fr != fr) return;
      seen = true;
      redraw_frame(all);
      int most = 0, once = -1, none = -1;
      for (int i = 0; i < kScreenPixels; ++i) {
        if (all.overdraw[i] > all.overdraw[most]) most = i;
        const int y = i / kScreenWidth;
        if (all.overdraw[i] == 1 && once < 0 && y > 40) once = i;
        if (all.overdraw[i] == 0 && none < 0 && y > 30 && y < 170) none = i;
      }
      for (const int i : {most, once, none, 10 * kScreenWidth + 100})
        if (i >= 0) histories.push_back(pixel_history(traced, i % kScreenWidth, i / kScreenWidth));
      ASSERT_GE(all.overdraw[most], 2);
      ASSERT_GE(once, 0);
    };
    play(run, true);
    ASSERT_TRUE(seen);
    ASSERT_GE(histories.size(), 3u);
    size_t listed = 0;
    for (const PixelHistory &h : histories) {
      SCOPED_TRACE("pixel " + std::to_string(h.x) + "," + std::to_string(h.y));
      Png frame;
      const std::vector<ToolCover> expected = tool_covers(fr, h.x, h.y, frame);
      std::vector<ToolCover> got;
      for (const PixelCover &c : h.covers) {
        const StudyFace &f = traced.faces[c.face];
        got.push_back({f.object, f.number, c.depth, c.before, c.colour});
        EXPECT_EQ(c.passed, c.depth < c.before);
        EXPECT_EQ(c.colour, f.face->texture[c.texel_y * 256 + c.texel_x]);
      }
      EXPECT_EQ(got, expected);
      listed += got.size();
      const int last = last_written_cover(h);
      const int i = h.y * kScreenWidth + h.x;
      EXPECT_EQ(last < 0 ? -1 : h.covers[last].face, traced.writer[i]);
      EXPECT_EQ(h.faces_colour, frame.at(h.x, h.y));
      EXPECT_EQ(h.smooth_colour, h.shown) << "the scene stage shows the smoothing pass's pixel";
    }
    EXPECT_GE(listed, 3u);
  }
}

// The overlay's pixel history names each object its faces belong to, once,
// as the scene names it (the fixture's FLOOR and WALL).
TEST(StudyOverlays, PixelHistoryNamesEachObjectOnce) {
  StudyRun run;
  std::vector<std::string> lines;
  std::set<int> objects;
  run.after = [&](int) {
    const ShowState &s = show_state();
    if (!lines.empty() || s.stage != ShowStage::scene || s.fr != 2.0f) return;
    FrameStudy all, traced;
    redraw_frame(all);
    const auto most = std::max_element(all.overdraw.begin(), all.overdraw.end());
    const auto i = static_cast<int>(most - all.overdraw.begin());
    const PixelHistory h = pixel_history(traced, i % kScreenWidth, i / kScreenWidth);
    for (const PixelCover &c : h.covers)
      objects.insert(traced.faces[c.face].object);
    lines = history_lines(h, traced);
  };
  play(run, true);
  ASSERT_GE(objects.size(), 2u) << "the floor and the wall cover the pixel";
  for (const int object : objects) {
    const std::regex named("ob " + std::to_string(object) + " is (FLOOR|WALL)");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string &l) { return std::regex_match(l, named); }),
              1)
        << "object " << object;
  }
}

// A wall and its twin in the same place: where the twin meets the depth the
// wall wrote, it fails the depth test (the filler writes only nearer
// pixels) and the wall stays the pixel's last writer.
TEST(PixelHistory, AFaceMeetingAnEqualDepthFails) {
  const fs::path dir = fresh_folder("study-twins");
  FixtureShow twins;
  twins.twin_wall = true;
  write_fixture_show(dir, twins);
  StudyRun run;
  run.data = dir;
  int equal = 0;
  bool seen = false;
  run.after = [&](int) {
    const ShowState &s = show_state();
    if (seen || s.stage != ShowStage::scene || s.fr != 2.0f) return;
    seen = true;
    FrameStudy traced;
    for (int y = 30; y < 170; y += 10)
      for (int x = 10; x < 310; x += 20) {
        const PixelHistory h = pixel_history(traced, x, y);
        for (const PixelCover &c : h.covers) {
          if (c.depth != c.before) continue;
          ++equal;
          EXPECT_FALSE(c.passed) << "pixel " << x << "," << y;
        }
        const int last = last_written_cover(h);
        EXPECT_EQ(last < 0 ? -1 : h.covers[last].face, traced.writer[y * kScreenWidth + x])
            << "pixel " << x << "," << y;
      }
  };
  play(run, true);
  ASSERT_TRUE(seen);
  EXPECT_GT(equal, 5) << "the twin meets the wall's depth";
}

// Every character the overlays write has a glyph in the 8 x 8 font: the
// help's keys (the brackets of face by face among them) and a pixel history.
TEST(StudyOverlays, EveryCharacterOnThemHasAGlyph) {
  StudyRun run;
  std::vector<std::string> lines = study_help_lines();
  run.after = [&](int frame) {
    if (frame != 5 && show_state().fr != 2.0f) return;
    FrameStudy traced;
    const PixelHistory h = pixel_history(traced, 160, 100);
    const auto more = history_lines(h, traced);
    lines.insert(lines.end(), more.begin(), more.end());
  };
  play(run, true);
  for (const std::string &line : lines) {
    EXPECT_LE(line.size(), 39u) << line;
    for (const char c : line) {
      const auto cell = font_cell(c);
      EXPECT_TRUE(c == ' ' || std::any_of(cell.begin(), cell.end(), [](uint8_t r) { return r; }))
          << "no glyph for '" << c << "' in \"" << line << "\"";
    }
  }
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

// The counts of the scene frame numbered `frame` (the driver's number) drawn
// again in a run of the fixture show, each counted from what the redraw
// recorded: faces that left a triangle, faces that wrote a pixel, the writes
// of every pixel added up.
struct RedrawCounts {
  bool seen = false;
  long filed = -1, filled = -1, with_pixels = -1, pixels = -1;
};

RedrawCounts redraw_counts_at(int frame) {
  RedrawCounts counts;
  StudyRun run;
  FrameStudy all;
  run.after = [&](int) {
    const ShowState &s = show_state();
    if (counts.seen || s.stage != ShowStage::scene || s.frame != frame) return;
    counts.seen = true;
    redraw_frame(all);
    std::vector<bool> filled(all.faces.size()), wrote(all.faces.size());
    for (const StudyTriangle &t : all.triangles)
      filled.at(t.face) = true;
    for (const int32_t writer : all.writer)
      if (writer >= 0) wrote.at(writer) = true;
    counts.filed = static_cast<long>(all.faces.size());
    counts.filled = std::count(filled.begin(), filled.end(), true);
    counts.with_pixels = 0;
    for (size_t i = 0; i < all.faces.size(); ++i)
      counts.with_pixels += all.faces[i].pixels > 0;
    counts.pixels = 0;
    for (const uint8_t writes : all.overdraw) {
      EXPECT_LT(writes, 255) << "an overdraw count that may have stopped at its end";
      counts.pixels += writes;
    }
    // A face whose pixels all lie under later faces still wrote them.
    EXPECT_GE(counts.with_pixels, std::count(wrote.begin(), wrote.end(), true));
  };
  play(run, true);
  return counts;
}

// --stats: the header, one row per presented frame numbered as --frames
// numbers them, and at a scene frame the objects and faces filed that
// snowfall-tool render reports for its keyframe. The faces and pixels of
// every scene row nest (a face that wrote a pixel was filled, a filled face
// was filed, each face with pixels wrote at least one), and at that keyframe
// they are the counts of the frame drawn again in a run of its own.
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
  // Keyframe 2 of the fixture's flight has filled faces that wrote no pixel.
  const Rendered tool = render_keyframe(2.0f);
  ASSERT_EQ(tool.run.status, 0);
  int checked = 0, scene_rows = 0;
  std::string unnested;
  size_t keyframe_row = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 14u);
    EXPECT_EQ(rows[i][0], std::to_string(i - 1));
    if (rows[i][1] != "scene") continue;
    ++scene_rows;
    const long filed = std::stol(rows[i][5]), filled = std::stol(rows[i][6]),
               with_pixels = std::stol(rows[i][7]), pixels = std::stol(rows[i][8]);
    if (!(with_pixels <= filled && filled <= filed && pixels >= with_pixels) &&
        unnested.size() < 200)
      unnested += "row " + std::to_string(i) + ": " + rows[i][5] + "," + rows[i][6] + "," +
                  rows[i][7] + "," + rows[i][8] + "; ";
    if (rows[i][2] != "2.00" || checked++) continue;
    keyframe_row = i;
    EXPECT_EQ(std::stol(rows[i][4]), tool.objects);
    EXPECT_EQ(filed, tool.faces);
    EXPECT_LE(filled, tool.faces);
    EXPECT_GE(pixels, tool.pixels); // the tool counts each pixel once
  }
  EXPECT_EQ(checked, 1);
  EXPECT_GT(scene_rows, 100);
  EXPECT_EQ(unnested, "") << "faces_filed,faces_filled,faces_with_pixels,pixels";
  ASSERT_GT(keyframe_row, 0u);

  const RedrawCounts counts = redraw_counts_at(std::stoi(rows[keyframe_row][0]));
  ASSERT_TRUE(counts.seen);
  const auto &row = rows[keyframe_row];
  EXPECT_EQ(std::stol(row[5]), counts.filed);
  EXPECT_EQ(std::stol(row[6]), counts.filled) << "faces_filled";
  EXPECT_EQ(std::stol(row[7]), counts.with_pixels) << "faces_with_pixels";
  EXPECT_EQ(std::stol(row[8]), counts.pixels) << "pixels";
  EXPECT_LT(counts.with_pixels, counts.filled) << "a keyframe where the two counts differ";
}

// --timedemo takes a view and a statistics file, so that their cost can be
// timed: the run ends as usual, with a row for every frame it played.
TEST(StudyProgram, TimedemoTakesAViewAndStatistics) {
  const fs::path dir = fresh_folder("study-timedemo");
  const ToolRun run = snowfall({"--timedemo", "--view", "wire", "--stats",
                                (dir / "stats.csv").string(), "--data", fixture_show().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("scene stage"), std::string::npos) << run.err;
  const auto rows = read_csv(dir / "stats.csv");
  int picture = 0, scene = 0;
  const std::regex frames(R"re((picture|scene) stage: (\d+) frames)re");
  for (std::sregex_iterator at(run.err.begin(), run.err.end(), frames), end; at != end; ++at)
    ((*at)[1] == "scene" ? scene : picture) = std::stoi((*at)[2]);
  EXPECT_GT(scene, 0);
  EXPECT_EQ(rows.size(), static_cast<size_t>(picture + scene + 1));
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

// --history: the frame's presented pixel, numbered as --frames numbers the
// frames, and the face the faces view shows there as the last face written,
// in both stages.
TEST(StudyProgram, HistoryEndsAtTheFramesPixelAndTheFacesViewsFace) {
  const fs::path dir = fresh_folder("study-history");
  const std::string data = fixture_show().string();
  ASSERT_EQ(snowfall({"--frames", (dir / "plain").string(), "--data", data}).status, 0);
  ASSERT_EQ(
      snowfall({"--frames", (dir / "faces").string(), "--view", "faces", "--data", data}).status,
      0);
  const auto frames = std::distance(fs::directory_iterator(dir / "plain"), {});
  const std::regex shown(R"re("shown":(\d+)\})re"), stage(R"re("stage":"(\w+)")re"),
      last(R"re("last_written":\{"object":(\d+),"object_name":"[^"]*","face":(\d+)\})re");
  int scene = 0, written = 0;
  for (const long frame : {3L, frames - 175, frames - 165, frames - 100})
    for (const auto &[x, y] : {std::pair{160, 100}, {40, 150}, {300, 30}}) {
      const std::string at =
          std::to_string(frame) + ":" + std::to_string(x) + "," + std::to_string(y);
      SCOPED_TRACE(at);
      const ToolRun run = snowfall({"--history", at, "--data", data});
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05ld.png", frame);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(run.out, m, shown)) << run.out;
      EXPECT_EQ(std::stoul(m[1]), read_png((dir / "plain" / name).string()).at(x, y));
      ASSERT_TRUE(std::regex_search(run.out, m, stage));
      scene += m[1] == "scene";
      const uint32_t face_view = read_png((dir / "faces" / name).string()).at(x, y);
      if (std::regex_search(run.out, m, last)) {
        ++written;
        EXPECT_EQ(face_view, face_colour(std::stoi(m[1]), std::stoi(m[2])));
      } else {
        EXPECT_NE(run.out.find("\"last_written\":null"), std::string::npos) << run.out;
        EXPECT_EQ(face_view, 0u);
      }
    }
  EXPECT_GE(scene, 6);
  EXPECT_GE(written, 4);
}

// --history's smoothing average is the one the smoothing pass takes of the
// pixel, its left and right neighbours and the pixel above it, here read
// from the raw view's frames (the frames before smoothing) at pixels whose
// upper and lower neighbours differ, in both stages.
TEST(StudyProgram, HistorySmoothingAverageIsThatOfTheRawViewsPixels) {
  const fs::path dir = fresh_folder("study-average");
  const std::string data = fixture_show().string();
  ASSERT_EQ(snowfall({"--frames", (dir / "raw").string(), "--view", "raw", "--data", data}).status,
            0);
  const auto frames = std::distance(fs::directory_iterator(dir / "raw"), {});
  const std::regex smoothing(R"re("smoothing":\{"before":(\d+),"average":(\d+),)re");
  int checked = 0;
  for (const long frame : {20L, frames - 165, frames - 100}) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05ld.png", frame);
    const Png raw = read_png((dir / "raw" / name).string());
    const auto at = [&raw](int x, int y) { return static_cast<int>(raw.at(x, y)); };
    int picked = 0;
    for (int y = 30; y < 170 && picked < 3; y += 7)
      for (int x = 7; x < 313 && picked < 3; x += 13) {
        if (at(x, y - 1) == at(x, y + 1)) continue;
        ++picked;
        const std::string where =
            std::to_string(frame) + ":" + std::to_string(x) + "," + std::to_string(y);
        SCOPED_TRACE(where);
        const ToolRun run = snowfall({"--history", where, "--data", data});
        ASSERT_EQ(run.status, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.out, m, smoothing)) << run.out;
        EXPECT_EQ(std::stoi(m[1]), at(x, y));
        EXPECT_EQ(std::stoi(m[2]),
                  ((at(x - 1, y) + at(x + 1, y)) / 2 + (at(x, y - 1) + at(x, y)) / 2) / 2);
        ++checked;
      }
  }
  EXPECT_EQ(checked, 9);
}

// --history names each face's object as the scene names it (the node that
// holds it), through JSON a reader takes: a wall named with a quote, a
// backslash, a UTF-8 letter and a Latin-1 byte reads back as Python's UTF-8
// decoder reads those bytes (the Latin-1 byte as U+FFFD), the floor as
// FLOOR; one object number, one name.
TEST(StudyProgram, HistoryNamesEachObjectAsTheSceneNamesIt) {
  const fs::path dir = fresh_folder("study-names");
  FixtureShow show;
  show.wall_name = "W\"a\\ll \xc3\xbc\xe9";
  write_fixture_show(dir / "data", show);
  const std::string data = (dir / "data").string();
  const ToolRun end = snowfall({"--history", "99999:1,1", "--data", data});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(end.err, m, std::regex(R"(last frame, (\d+))"))) << end.err;
  const int last = std::stoi(m[1]);
  std::ofstream lines(dir / "lines.txt", std::ios::binary);
  for (const int frame : {last - 150, last - 60})
    for (const int y : {60, 100, 140})
      for (const int x : {60, 160, 260}) {
        const std::string at =
            std::to_string(frame) + ":" + std::to_string(x) + "," + std::to_string(y);
        const ToolRun run = snowfall({"--history", at, "--data", data});
        ASSERT_EQ(run.status, 0) << at << ": " << run.err;
        lines << run.out;
      }
  lines.close();
  std::string hex;
  for (const unsigned char c : show.wall_name) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  const ToolRun check =
      run_shell("python3 -c " +
                quoted("import json, sys\n"
                       "wall = bytes.fromhex(sys.argv[2]).decode('utf-8', errors='replace')\n"
                       "names, count = {}, {'FLOOR': 0, wall: 0}\n"
                       "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
                       "  h = json.loads(line)\n"
                       "  faces = h['faces'] + ([h['last_written']] if h['last_written'] else [])\n"
                       "  for f in faces:\n"
                       "    name = f['object_name']\n"
                       "    if name not in count: print('unknown name', ascii(name))\n"
                       "    elif names.setdefault(f['object'], name) != name: print('two names')\n"
                       "    else: count[name] += 1\n"
                       "print(count['FLOOR'], count[wall])\n") +
                " " + quoted((dir / "lines.txt").string()) + " " + hex);
  ASSERT_EQ(check.status, 0) << check.err;
  int floor = 0, wall = 0;
  ASSERT_EQ(std::sscanf(check.out.c_str(), "%d %d", &floor, &wall), 2) << check.out;
  EXPECT_GT(floor, 0) << check.out;
  EXPECT_GT(wall, 0) << check.out;
}

// A frame past the show's end, a pixel off the screen or a malformed
// argument: one line on stderr, nothing on stdout, status 1.
TEST(StudyProgram, HistoryOfNoSuchFrameOrPixelEndsWithOneLine) {
  const fs::path dir = fresh_folder("study-history-bad");
  const struct {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"--history", "99999:1,1"}, "past the show's last frame"},
      {{"--history", "5:320,0"}, "--history"},
      {{"--history", "5:0,200"}, "--history"},
      {{"--history", "-1:0,0"}, "--history"},
      {{"--history", "5:1"}, "--history"},
      {{"--history", "5:1,2,3"}, "--history"},
      {{"--history", "x:1,2"}, "--history"},
      {{"--history", ""}, "--history"},
      {{"--history"}, "--history"},
  };
  for (const auto &c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--data", fixture_show().string()});
    const ToolRun run = snowfall(args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun both = snowfall({"--history", "5:1,1", "--frames", (dir / "f").string()});
  EXPECT_EQ(both.status, 1);
  EXPECT_FALSE(fs::exists(dir / "f"));
}

} // namespace
