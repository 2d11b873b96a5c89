/*
 * Runs the show with no window on a virtual clock: each presented frame goes to the frame sink
 * with the shown palette, the music for that frame's span of samples is rendered and handed to the
 * audio sink, and then the tick callback runs once. Every entry point works on the one Headless
 * record that `state` points at, so headless_backend must run before any of them.
 */
#include "platform/headless.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/tick_clock.h"
#include "platform/xmp_music.h"

namespace {

struct Headless {
  FrameSink sink;
  AudioSink audio;
  std::vector<int16_t> samples;
  std::array<uint8_t, kPaletteBytes> palette{};
  int presented = 0;
  TickCallback tick = nullptr;
  XmpMusic music;
  std::string error;
  bool held = false; // paused: the virtual clock holds
  int steps = 0;     // ticks the held clock still lets pass, one per present
};

Headless *state = nullptr;

bool fail(const std::string &text) {
  state->error = text;
  return false;
}

bool open_display() { return true; }

void set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  state->palette = shown_palette(rgb);
}

// While the clock holds, a presented picture is a still: no frame is written,
// no music rendered and no tick passes, unless a step lets one show frame by.
void present(std::span<const uint8_t, kScreenPixels> frame) {
  if (state->held) {
    if (state->steps == 0) return;
    --state->steps;
  }
  if (state->sink) state->sink(state->presented, frame, state->palette);
  if (state->audio) {
    const auto n = static_cast<uint64_t>(state->presented);
    // The difference of two running totals gives this frame's samples, so the shares of all frames
    // add up exactly; at 44100 samples per second and 70 Hz, each frame gets 630.
    const uint64_t count =
        units_for_ticks(n + 1, kHeadlessMixRate) - units_for_ticks(n, kHeadlessMixRate);
    // There are two values per sample, left then right.
    state->samples.resize(count * 2);
    state->music.render(state->samples);
    state->audio(state->presented, state->samples);
  }
  ++state->presented;
  if (state->tick) state->tick(); // the frame was shown for one refresh
}

bool poll_escape() { return false; }
void close_display() {}

void sound_startup() {}
bool detect_sound() { return true; }
SoundSetup sound_setup() { return SoundSetup::configured; }
uint32_t refresh_rate() { return kRefreshRate; }
bool sound_init() { return true; }

// On failure the music's text is kept for sound_error, and fail's false becomes the result.
bool load_module(const char *path) { return state->music.load(path) || fail(state->music.error()); }

// The rate is ignored, because ticks come only from present.
bool start_timer(uint32_t, TickCallback tick) {
  state->tick = tick;
  return true;
}

bool play_module() { return state->music.start(kHeadlessMixRate) || fail(state->music.error()); }

bool stop_module() {
  state->music.stop();
  return true;
}

bool free_module() {
  state->music.release();
  return true;
}

bool stop_timer() {
  state->tick = nullptr;
  return true;
}

bool sound_close() { return true; }
std::string sound_error() { return state->error; }

// Pausing and resuming both drop any steps that were not used.
void pause_music(bool paused) {
  state->held = paused;
  state->steps = 0;
}

void step_music() { ++state->steps; }

const PlatformBackend kHeadless = {
    "headless",    open_display, set_palette, present,      poll_escape, close_display, nullptr,
    sound_startup, detect_sound, sound_setup, refresh_rate, sound_init,  load_module,   start_timer,
    play_module,   stop_module,  free_module, stop_timer,   sound_close, sound_error,   nullptr,
    pause_music,   step_music,   nullptr,     nullptr,
};

} // namespace

// The record is static and reused; the music is released first so that no module loaded in an
// earlier run carries over.
const PlatformBackend *headless_backend(FrameSink sink, AudioSink audio) {
  static Headless headless;
  headless.music.release();
  headless.sink = std::move(sink);
  headless.audio = std::move(audio);
  headless.palette.fill(0);
  headless.presented = 0;
  headless.tick = nullptr;
  headless.error.clear();
  headless.held = false;
  headless.steps = 0;
  state = &headless;
  return &kHeadless;
}
