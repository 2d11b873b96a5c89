// The browser program. The page makes one instance of it per show, calls
// web_start once, then web_step from each animation frame until it answers 0.
// No path leaves through exit() or an exception: the show's fatal exits come
// back as a status, with their message already on the page.
#include <emscripten.h>

#include <algorithm>
#include <exception>
#include <string>

#include "platform/browser.h"
#include "platform/refresh_pacing.h"
#include "show/driver.h"
#include "show/pictures.h"
#include "show/stage_time.h"
#include "study/study.h"

// The frame_hash of presented frame `frame`, for window.snowfall.frameHashes.
EM_JS(void, page_hash_of_frame, (int frame, uint32_t hash),
      { Module.page.frameHash(frame, hash >>> 0); });

namespace {

// At most this many picture-stage frames in one animation frame; a page that
// falls further behind (a hidden tab) drops the slots it missed.
constexpr int kMaxCatchUp = 8;

enum class Run { idle, running, held, done };

Run run = Run::idle;
BrowserClock show_clock = BrowserClock::frames;
int status = -1;
int64_t slots = 0;                  // 70 Hz slots the show has run frames for
StageTime picture_time, scene_time; // the timedemo's totals
StudyView first_view = StudyView::show;
bool hash_frames = false; // each presented frame's hash goes to the page

void finish(int exit_status) {
  status = exit_status;
  run = Run::done;
}

// Any other failure still ends on the page, as a fatal exit would.
void internal_failure(const char *what) {
  platform_close_display();
  platform_write_console(ConsoleStream::err, std::string("snowfall: ") + what + "\n");
  finish(255);
}

bool at_stop(int stop_frame) {
  return stop_frame >= 0 && browser_frames_presented() - 1 >= stop_frame;
}

// Each animation frame is one display refresh. The show keeps its 70 Hz
// clock: the picture stage runs a frame for every slot begun since the last
// refresh (slot s begins at tick s), and the refresh shows the newest; the
// scene stage runs at most one frame per refresh, and none when no slot has
// begun since the last (its ticks, counted by the driver, carry the time).
// While paused, one turn per animation frame: a still, or the single step.
bool frames_of_this_step(int stop_frame) {
  study_keys();
  if (show_clock == BrowserClock::frames || study_status().paused) {
    // A single step while paused runs a show frame with one tick: its slot
    // is run too, so that resuming does not run it again.
    const int before = browser_frames_presented();
    const bool more = study_turn();
    if (show_clock != BrowserClock::frames && browser_frames_presented() > before) ++slots;
    return more;
  }
  const int64_t ticks = browser_update_clock();
  const bool picture = show_stage() == ShowStage::picture;
  const RefreshFrames frames = frames_for_refresh(ticks, slots, picture ? kMaxCatchUp : 1);
  slots = frames.first;
  // While the clock stands still (the browser paused the sound) no slot
  // begins, yet Esc is heard: the frame that reads it runs at once.
  if (frames.count() == 0 && browser_escape_pending()) return study_turn();
  bool more = true;
  while (more && slots <= frames.shown && !at_stop(stop_frame)) {
    more = study_turn();
    ++slots;
    if (show_stage() != ShowStage::picture) break; // the scene stage starts at the next refresh
  }
  return more;
}

} // namespace

extern "C" {

// Starts the show: clock 0 plays the music (the audio clock), 1 plays
// silently on a 70 Hz clock, 2 runs the headless clock. `hash_each_frame` 1:
// each presented frame's hash goes to the page (Module.page.frameHash), the
// frame a go-to lands on included. 0 when the
// show runs, else its exit status (its message is on the page).
EMSCRIPTEN_KEEPALIVE int web_start(int clock_mode, const char *data_dir, int hash_each_frame) {
  hash_frames = hash_each_frame != 0;
  show_clock = clock_mode == 0   ? BrowserClock::audio
               : clock_mode == 1 ? BrowserClock::silent
                                 : BrowserClock::frames;
  platform_use(
      study_backend(browser_backend(show_clock, hash_frames), StudyOptions{first_view, nullptr}));
  slots = 0;
  picture_time = scene_time = StageTime{};
  status = -1;
  run = Run::running;
  try {
    study_allow_going_to(ShowConfig{data_dir});
    show_start(ShowConfig{data_dir});
  } catch (const ShowExit &exit) {
    finish(exit.status);
  } catch (const std::exception &e) {
    internal_failure(e.what());
  }
  browser_show_picture();
  return run == Run::done ? status : 0;
}

// One animation frame: 1 while the page should call again; 0 once the show
// has ended (or failed) or holds after presenting frame `stop_frame` (-1: no
// stop), before shut-down touches the canvas.
EMSCRIPTEN_KEEPALIVE int web_step(int stop_frame) {
  if (run != Run::running) return 0;
  if (at_stop(stop_frame)) {
    run = Run::held;
    return 0;
  }
  try {
    // Held at the stop frame, the show's last frame too stays on the canvas.
    if (!frames_of_this_step(stop_frame) && !at_stop(stop_frame)) finish(show_shutdown());
  } catch (const ShowExit &exit) {
    finish(exit.status);
  } catch (const std::exception &e) {
    internal_failure(e.what());
  }
  if (run == Run::running && at_stop(stop_frame)) run = Run::held;
  browser_show_picture();
  return run == Run::running ? 1 : 0;
}

// The timedemo's animation frame, on the headless clock (web_start with
// clock 2): as many show frames as fit in `budget_ms`, each frame's time added
// to its stage, as the native --timedemo adds them. Once the show has ended
// the two stage lines go to the console, as the native program prints them.
// 1 while the page should call again, else 0.
EMSCRIPTEN_KEEPALIVE int web_timedemo_step(double budget_ms) {
  if (run != Run::running) return 0;
  const double start = emscripten_get_now();
  try {
    bool more = true;
    do {
      const ShowStage stage = show_stage();
      const double t0 = emscripten_get_now();
      more = show_frame();
      StageTime &t = stage == ShowStage::picture ? picture_time : scene_time;
      t.frames += 1;
      t.seconds += (emscripten_get_now() - t0) / 1000.0;
    } while (more && emscripten_get_now() - start < budget_ms);
    if (!more) {
      finish(show_shutdown());
      platform_write_console(ConsoleStream::err, stage_time_line("picture", picture_time) +
                                                     stage_time_line("scene", scene_time));
    }
  } catch (const ShowExit &exit) {
    finish(exit.status);
  } catch (const std::exception &e) {
    internal_failure(e.what());
  }
  browser_show_picture();
  return run == Run::running ? 1 : 0;
}

// Goes to frame `frame` of a headless run (the show's last when it has
// fewer): the show is played unseen from its start to it, then paused there
// (`pause` 1) or playing on. 1 while the show runs, 0 once it has ended.
EMSCRIPTEN_KEEPALIVE int web_go_to(int frame, int pause) {
  if (run != Run::running && run != Run::held) return 0;
  try {
    study_go_to(frame, pause != 0);
    // The frame gone to was presented unseen; it is a frame of the run all
    // the same, numbered as the backend now counts it, and has its hash.
    if (hash_frames) page_hash_of_frame(browser_frames_presented() - 1, study_picture_hash());
    slots = browser_frames_presented(); // the slots up to the frame have run
    run = Run::running;
  } catch (const ShowExit &exit) {
    finish(exit.status);
  } catch (const std::exception &e) {
    internal_failure(e.what());
  }
  browser_show_picture();
  return run == Run::running ? 1 : 0;
}

// The show's last frame as far as it is known: exact once the scene stage
// has begun, else with the picture stage at the most it can take.
EMSCRIPTEN_KEEPALIVE int web_last_frame() {
  const int scene = show_scene_frames_at_one_tick();
  if (show_stage() != ShowStage::picture) return show_picture_frames() + scene - 1;
  // Each picture's parts live at most range + base - 1 frames; a frame more
  // for each picture's start, and the last.
  int most = 1;
  for (const PictureTiming &t : kuvajuttu)
    most += t.range + t.base;
  return most + scene - 1;
}

// The number of the frame on the canvas (-1 before the first).
EMSCRIPTEN_KEEPALIVE int web_frame() { return browser_frames_presented() - 1; }

// 0 start-up, 1 picture, 2 scene, 3 closed.
EMSCRIPTEN_KEEPALIVE int web_stage() { return static_cast<int>(show_stage()); }

// The view the next show starts in, by name (the page's ?view=NAME): 1 when
// the name is a view's, else 0.
EMSCRIPTEN_KEEPALIVE int web_set_view(const char *name) {
  const auto view = study_view_named(name ? name : "");
  if (view) first_view = *view;
  return view ? 1 : 0;
}

// The view on the canvas, its name's place in show, raw, depth, buckets,
// faces, wire, overdraw; and 1 while paused.
EMSCRIPTEN_KEEPALIVE int web_view() { return static_cast<int>(study_status().view); }
EMSCRIPTEN_KEEPALIVE int web_paused() { return study_status().paused ? 1 : 0; }

// The exit status once the show has ended, -1 before.
EMSCRIPTEN_KEEPALIVE int web_status() { return run == Run::done ? status : -1; }
}
