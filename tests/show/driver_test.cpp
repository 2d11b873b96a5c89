// The whole show in the test's process on the scripted backend: the lengths of
// the stages, Esc in each stage, the tick-driven keyframe and closing window,
// the letterbox, the closing text, every missing or damaged data file, and
// pinned checksums of chosen frames of the tests' own show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "fixture_show.h"
#include "raster/raster.h"
#include "scene/view.h"
#include "show_run.h"

namespace fs = std::filesystem;

namespace {

fs::path fixture_with(const FixtureShow &show) {
  fs::path d = fresh_folder("snowfall-show");
  write_fixture_show(d, show);
  return d;
}

bool has_call(const ShowRun &run, const std::string &call) {
  for (const std::string &c : run.platform.calls)
    if (c == call) return true;
  return false;
}

// The scene stage's closing window and keyframe, read right after each frame
// is presented (when the backend asks for the ticks).
struct SceneState {
  float fr;
  int32_t x0, y0;
};

TEST(ShowTimeline, TheSceneStageLastsFourTicksPerKeyframeAndTheClosing) {
  const auto run = run_show(fixture_show());
  ASSERT_EQ(run->status, 0) << run->platform.out << run->platform.err;
  // At most 1 + 119 + 119 + 109 frames build and dissolve the three pictures.
  EXPECT_GE(run->frames_in(ShowStage::picture), 1 + 70 + 60 + 60);
  EXPECT_LE(run->frames_in(ShowStage::picture), 348);
  // The first scene frame sees no tick; the closing takes 161 frames.
  EXPECT_EQ(run->frames_in(ShowStage::scene), 4 * 6 + 162);
  EXPECT_EQ(run->platform.out, closing_text());
  EXPECT_EQ(run->platform.err, "");
}

TEST(ShowTimeline, PicturesWithoutPartsLeaveAFrameEach) {
  const auto run = run_show(fixture_with({.lastframe = 2, .empty_pictures = true}));
  ASSERT_EQ(run->status, 0);
  EXPECT_EQ(run->frames_in(ShowStage::picture), 4);
  EXPECT_EQ(run->frames_in(ShowStage::scene), 4 * 2 + 162);
}

TEST(ShowTimeline, EscInThePictureStageSkipsTheSceneStage) {
  const auto run = run_show(
      fixture_show(), [](ScriptedPlatform &p) { p.escape = [](int frame) { return frame >= 5; }; });
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->frames_in(ShowStage::picture), 6); // the frame that saw Esc is shown
  EXPECT_EQ(run->frames_in(ShowStage::scene), 0);
  EXPECT_EQ(run->platform.out, closing_text());
  // The music stops, then the console comes back, in that order, at the end.
  const std::vector<std::string> tail(run->platform.calls.end() - 5, run->platform.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"stop_module", "free_module", "stop_timer",
                                            "sound_close", "close_display"}));
}

TEST(ShowTimeline, EscInTheSceneStageEndsAfterThatFrame) {
  const int pictures = run_show(fixture_show())->frames_in(ShowStage::picture);
  const auto run = run_show(fixture_show(), [pictures](ScriptedPlatform &p) {
    p.escape = [pictures](int frame) { return frame == pictures + 10; };
  });
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->frames_in(ShowStage::scene), 11);
  EXPECT_EQ(run->platform.out, closing_text());
}

TEST(ShowTimeline, WithoutTicksTheKeyframeAndTheClosingWindowStandStill) {
  const int pictures = run_show(fixture_show())->frames_in(ShowStage::picture);
  std::vector<SceneState> states;
  // Ticks after every other scene frame; the picture stage needs none.
  const auto run = run_show(fixture_show(), [&](ScriptedPlatform &p) {
    p.ticks = [&, pictures](int frame) {
      if (frame >= pictures) states.push_back({fr, sxclipmin, syclipmin});
      return frame % 2;
    };
  });
  ASSERT_EQ(run->status, 0);
  ASSERT_EQ(static_cast<int>(states.size()), run->frames_in(ShowStage::scene));
  // Frame n of the scene stage sees the ticks that followed frame n - 1.
  int still = 0;
  for (size_t n = 1; n < states.size(); ++n) {
    if ((pictures + static_cast<int>(n) - 1) % 2 == 1) continue;
    EXPECT_EQ(states[n].fr, states[n - 1].fr) << n;
    EXPECT_EQ(states[n].x0, states[n - 1].x0) << n;
    ++still;
  }
  // Half the frames stood still, so the closing took twice its 161 frames.
  EXPECT_GT(still, 161);
  EXPECT_EQ(states.back().x0, 2 + 2 * 160);
}

TEST(ShowTimeline, TheLastKeyframe0StartsClosingAtTheFirstTick) {
  const auto dir = fixture_with({.lastframe = 0});
  std::vector<SceneState> states;
  const auto run = run_show(dir, [&](ScriptedPlatform &p) {
    p.ticks = [&](int) {
      if (show_stage() == ShowStage::scene) states.push_back({fr, sxclipmin, syclipmin});
      return 1;
    };
  });
  ASSERT_EQ(run->status, 0);
  EXPECT_EQ(run->frames_in(ShowStage::scene), 162);
  ASSERT_EQ(states.size(), 162u);
  // The first frame draws keyframe 0 in the letterbox; each later frame
  // applies the closing window (2 + 2k, 25 + k) and moves it on.
  EXPECT_EQ(states[0].x0, 2);
  EXPECT_EQ(states[0].y0, 25);
  for (int k = 0; k <= 160; ++k) {
    EXPECT_EQ(states[k + 1].x0, 2 + 2 * k) << k;
    EXPECT_EQ(states[k + 1].y0, 25 + k) << k;
  }
}

// Several ticks between frames (a slow frame, a display slower than 70 Hz):
// each tick is a quarter keyframe, so with 3 after every scene frame the k-th
// frame after the first draws keyframe 0.75 k, held at the last keyframe, and
// the closing window starts with the first frame that passes it.
TEST(ShowTimeline, EveryTickBetweenTwoFramesAdvancesTheKeyframe) {
  for (const int lastframe : {6, 7}) {
    SCOPED_TRACE("last keyframe " + std::to_string(lastframe));
    const auto dir = fixture_with({.lastframe = lastframe});
    std::vector<SceneState> states;
    const auto run = run_show(dir, [&](ScriptedPlatform &p) {
      p.ticks = [&](int) {
        if (show_stage() != ShowStage::scene) return 1;
        states.push_back({fr, sxclipmin, syclipmin});
        return 3;
      };
    });
    ASSERT_EQ(run->status, 0);
    int closing = 0; // the first k with 0.75 k past the last keyframe
    while (0.75 * closing <= lastframe)
      ++closing;
    EXPECT_EQ(run->frames_in(ShowStage::scene), closing + 161);
    ASSERT_EQ(static_cast<int>(states.size()), run->frames_in(ShowStage::scene));
    // The first scene frame that differs, if any: its keyframe, then the
    // letterbox until the closing starts and (2 + 2j, 25 + j) from there.
    for (int k = 0; k < static_cast<int>(states.size()); ++k) {
      const float want_fr = std::min(0.75f * static_cast<float>(k), static_cast<float>(lastframe));
      const int j = std::max(0, k - closing);
      if (states[k].fr != want_fr || states[k].x0 != 2 + 2 * j || states[k].y0 != 25 + j) {
        ADD_FAILURE() << "scene frame " << k << ": keyframe " << states[k].fr << ", window at "
                      << states[k].x0 << "," << states[k].y0 << "; want " << want_fr << ", "
                      << 2 + 2 * j << "," << 25 + j;
        break;
      }
    }
  }
}

TEST(ShowFrames, TheSceneStageNeverDrawsOutsideTheLetterbox) {
  const auto run = run_show(fixture_show());
  ASSERT_EQ(run->status, 0);
  const int first = run->first_frame_of(ShowStage::scene);
  ASSERT_GT(first, 0);
  for (size_t f = static_cast<size_t>(first); f < run->platform.frames.size(); ++f) {
    const std::vector<uint8_t> &frame = run->platform.frames[f];
    for (int y : {0, 12, 24, 176, 190, 199})
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(frame[y * 320 + x], 255) << "frame " << f << " at " << x << "," << y;
  }
  // Inside, the scene was drawn.
  const std::vector<uint8_t> &inside = run->platform.frames[static_cast<size_t>(first) + 5];
  int drawn = 0;
  for (int i = 25 * 320; i < 176 * 320; ++i)
    drawn += inside[i] != 255;
  EXPECT_GT(drawn, 20000);
}

// FNV-1a of a frame's colour indices.
uint64_t checksum(const std::vector<uint8_t> &frame) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t v : frame)
    h = (h ^ v) * 1099511628211ull;
  return h;
}

// Pinned: any change to what the show draws changes these. When one changes,
// look at the frames (snowfall --frames on this fixture) and say why. The fill
// on one thread and in two row bands on two threads must give the same frames.
TEST(ShowFrames, ChosenFramesOfTheTestShowKeepTheirChecksums) {
  const struct {
    size_t frame;
    uint64_t sum;
  } pins[] = {
      {0, 0x8ad729cf9c7d18beull},   // the backdrop and the first snow
      {40, 0xe2ddfaaf5b55c1dfull},  // code.gif half built
      {347, 0xbca73b0ff768a22aull}, // the last picture-stage frame
      {348, 0x7d010584b88fde2dull}, // the first scene frame
      {370, 0xca3cc46d91eecca6ull}, // the flight
      {420, 0x3ba1dc75f5b35279ull}, // the window closing
      {533, 0x61bb1822eb9b9843ull}, // the last frame
  };
  const int threads_before = fill_threads();
  for (const int threads : {1, 2}) {
    SCOPED_TRACE("fill threads " + std::to_string(threads));
    set_fill_threads(threads);
    const auto run = run_show(fixture_show());
    ASSERT_EQ(run->status, 0);
    ASSERT_EQ(run->frames_in(ShowStage::picture), 348);
    ASSERT_EQ(run->platform.frames.size(), 534u);
    for (const auto &pin : pins)
      EXPECT_EQ(checksum(run->platform.frames[pin.frame]), pin.sum)
          << "frame " << pin.frame << ": 0x" << std::hex
          << checksum(run->platform.frames[pin.frame]);
  }
  set_fill_threads(threads_before);
}

TEST(ShowFrames, ThePaletteIsTheShadingPicturesWithEntry255Black) {
  const auto run =
      run_show(fixture_show(), [](ScriptedPlatform &p) { p.escape = [](int) { return true; }; });
  for (int i = 0; i < 255; ++i)
    EXPECT_EQ(run->platform.palette[3 * i], i / 4) << i;
  EXPECT_EQ(run->platform.palette[3 * 255], 0);
}

// ---- failures -------------------------------------------------------------

// A copy of the fixture show with one file removed, cut or replaced.
fs::path damaged(const std::string &name, long keep_bytes, const std::string &replace = "") {
  fs::path d = fresh_folder("snowfall-damaged");
  fs::copy(fixture_show(), d, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (!replace.empty()) {
    std::ofstream(d / name, std::ios::binary) << replace;
  } else if (keep_bytes < 0) {
    fs::remove(d / name);
  } else {
    fs::resize_file(d / name, static_cast<uintmax_t>(keep_bytes));
  }
  return d;
}

TEST(ShowFailures, AMissingSceneEndsBeforeTheDisplayAndTheMusic) {
  const auto run = run_show(damaged("toot.3ds", -1));
  EXPECT_EQ(run->status, 255);
  EXPECT_EQ(run->platform.out, "TOTALLY FATAL ERROR, DIE...\r\n");
  EXPECT_FALSE(has_call(*run, "open_display"));
  EXPECT_FALSE(has_call(*run, "load_module"));
  EXPECT_TRUE(run->platform.frames.empty());
}

TEST(ShowFailures, EachMissingOrDamagedFileEndsWithItsMessage) {
  const struct {
    const char *file;
    long keep; // -1: removed
    const char *replace;
    const char *out; // stdout, exactly
    const char *err; // a part of stderr
  } cases[] = {
      {"poppi.xm", -1, "", "MIDAS error: No such file or directory\n", ""},
      {"poppi.xm", -1, "not a module at all", "MIDAS error: Unsupported module format\n", ""},
      {"colormap.dat", -1, "", "", "colormap.dat: No such file or directory"},
      {"colormap.dat", 65535, "", "", "colormap.dat: holds 65535 bytes"},
      {"paletti8.gif", -1, "", "", "paletti8.gif: No such file or directory"},
      {"paletti8.gif", 3000, "", "", "paletti8.gif: "},
      {"code.gif", -1, "", "", "code.gif: No such file or directory"},
      {"tune.gif", 100, "", "", "tune.gif: "},
      {"checker.gif", -1, "", "2Cannot read texture checker.gif", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.keep) + " " + c.replace);
    const auto run = run_show(damaged(c.file, c.keep, c.replace));
    EXPECT_EQ(run->status, 255);
    EXPECT_EQ(run->platform.out, c.out);
    EXPECT_NE(run->platform.err.find(c.err), std::string::npos) << run->platform.err;
    EXPECT_TRUE(run->platform.frames.empty());
    // Whatever failed, the console was given back before the message.
    EXPECT_TRUE(has_call(*run, "close_display"));
  }
}

TEST(ShowFailures, LeavingTheSoundSetUpEndsAtOnceWithStatus0) {
  const auto run = run_show(fixture_show(), [](ScriptedPlatform &p) {
    p.sound_device = false;
    p.setup = SoundSetup::left_by_user;
  });
  EXPECT_EQ(run->status, 0);
  EXPECT_EQ(run->platform.out, "User exit!\n");
  EXPECT_EQ(run->platform.calls,
            (std::vector<std::string>{"sound_startup", "detect_sound", "sound_setup"}));
}

TEST(ShowFailures, NoDisplayModeEndsWithTheModeMessage) {
  const auto run =
      run_show(fixture_show(), [](ScriptedPlatform &p) { p.display_available = false; });
  EXPECT_EQ(run->status, 255);
  EXPECT_EQ(run->platform.out, "The needed mode was not supported..\n");
}

} // namespace
