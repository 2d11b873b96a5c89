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

namespace {

// At most this many picture-stage frames in one animation frame; a page that
// falls further behind (a hidden tab) drops the slots it missed.
constexpr int kMaxCatchUp = 8;

enum class Run { idle, running, held, done };

Run run = Run::idle;
BrowserClock show_clock = BrowserClock::frames;
int status = -1;
int64_t slots = 0; // 70 Hz slots the show has run frames for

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
bool frames_of_this_step(int stop_frame) {
  if (show_clock == BrowserClock::frames) return show_frame();
  const int64_t ticks = browser_update_clock();
  const bool picture = show_stage() == ShowStage::picture;
  const RefreshFrames frames = frames_for_refresh(ticks, slots, picture ? kMaxCatchUp : 1);
  slots = frames.first;
  bool more = true;
  while (more && slots <= frames.shown && !at_stop(stop_frame)) {
    more = show_frame();
    ++slots;
    if (show_stage() != ShowStage::picture) break; // the scene stage starts at the next refresh
  }
  return more;
}

} // namespace

extern "C" {

// Starts the show: clock 0 plays the music (the audio clock), 1 plays
// silently on a 70 Hz clock, 2 runs the headless clock. 0 when the show runs,
// else its exit status (its message is on the page).
EMSCRIPTEN_KEEPALIVE int web_start(int clock_mode, const char *data_dir) {
  show_clock = clock_mode == 0   ? BrowserClock::audio
               : clock_mode == 1 ? BrowserClock::silent
                                 : BrowserClock::frames;
  platform_use(browser_backend(show_clock));
  slots = 0;
  status = -1;
  run = Run::running;
  try {
    show_start(ShowConfig{data_dir});
  } catch (const ShowExit &exit) {
    finish(exit.status);
  } catch (const std::exception &e) {
    internal_failure(e.what());
  }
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
  return run == Run::running ? 1 : 0;
}

// The number of the frame on the canvas (-1 before the first).
EMSCRIPTEN_KEEPALIVE int web_frame() { return browser_frames_presented() - 1; }

// 0 start-up, 1 picture, 2 scene, 3 closed.
EMSCRIPTEN_KEEPALIVE int web_stage() { return static_cast<int>(show_stage()); }

// The exit status once the show has ended, -1 before.
EMSCRIPTEN_KEEPALIVE int web_status() { return run == Run::done ? status : -1; }
}
