/*
 * Keeps the headless clock and does nothing else: each entry succeeds or reports nothing, and
 * present runs the tick once per frame unless paused. All of it works on one Replay record, which
 * replay_backend resets.
 */
#include "platform/replay.h"

namespace {

struct Replay {
  TickCallback tick = nullptr;
  bool held = false;
};

Replay state;

bool yes() { return true; }
void nothing() {}

void set_palette(std::span<const uint8_t, kPaletteBytes>) {}

void present(std::span<const uint8_t, kScreenPixels>) {
  if (!state.held && state.tick) state.tick(); // the frame was shown for one refresh
}

bool no_escape() { return false; }
SoundSetup configured() { return SoundSetup::configured; }
uint32_t refresh_rate() { return kRefreshRate; }
// The path is never opened, so a missing module does not fail here.
bool load_module(const char *) { return true; }

bool start_timer(uint32_t, TickCallback tick) {
  state.tick = tick;
  return true;
}

bool stop_timer() {
  state.tick = nullptr;
  return true;
}

std::string no_error() { return ""; }
// step_music is null in the table, so while held no presented frame passes a tick.
void pause_music(bool paused) { state.held = paused; }

const PlatformBackend kReplay = {
    "replay",    yes,     set_palette, present,      no_escape, nothing,     nullptr,
    nothing,     yes,     configured,  refresh_rate, yes,       load_module, start_timer,
    yes,         yes,     yes,         stop_timer,   yes,       no_error,    nullptr,
    pause_music, nullptr, nullptr,     nullptr,
};

} // namespace

const PlatformBackend *replay_backend() {
  state = Replay{};
  return &kReplay;
}
