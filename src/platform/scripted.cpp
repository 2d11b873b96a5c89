/*
 * Stands in for a real platform in tests, recording into a ScriptedPlatform each named call, each
 * presented frame and whether it was a still, and the console text. All entries share one
 * file-wide state that scripted_backend resets and points at the script, so it must be called
 * before any entry runs. Ticks come only from present: the script says how many follow each frame.
 * A pause holds them, and each step_music lets one more present tick. Port keys are fetched once
 * per frame number and handed out in the script's order.
 */
#include "platform/scripted.h"

#include <algorithm>

#include "platform/xmp_music.h"

namespace {

struct Scripted {
  ScriptedPlatform *script = nullptr;
  TickCallback tick = nullptr;
  XmpMusic music;
  std::string error;
  bool held = false; // paused: the clock holds
  int steps = 0;     // ticks the held clock still lets pass, one per present
  int keys_for = -1; // the frame whose keys are in `waiting`
  std::vector<PortKeyEvent> waiting;
};

// The one state every entry reads; each entry dereferences `script`, so scripted_backend must have
// run first.
Scripted state;

ScriptedPlatform &script() { return *state.script; }
void note(const char *call) { script().calls.emplace_back(call); }

bool open_display() {
  note("open_display");
  return script().display_available;
}

void set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  note("set_palette");
  script().palette = shown_palette(rgb);
}

void present(std::span<const uint8_t, kScreenPixels> frame) {
  // The frame's number is its index before it is stored, so the first present is frame 0, as the
  // script's escape, ticks and keys callbacks count.
  const int number = static_cast<int>(script().frames.size());
  script().frames.emplace_back(frame.begin(), frame.end());
  // Example: pause_music(true) then step_music twice leaves steps at 2. The next two presents tick
  // and bring it to 0, and the third is a still with no ticks.
  const bool still = state.held && state.steps == 0;
  script().stills.push_back(still);
  if (still) return;
  if (state.held) --state.steps;
  if (!state.tick) return;
  // A script answer of 0 or less hands out no tick for this frame.
  const int ticks = script().ticks ? script().ticks(number) : 1;
  for (int i = 0; i < ticks; ++i)
    state.tick();
}

bool poll_escape() {
  // The count of frames already stored is the number of the frame about to be presented.
  const int number = static_cast<int>(script().frames.size());
  return script().escape && script().escape(number);
}

void close_display() { note("close_display"); }

void write_console(ConsoleStream stream, std::string_view text) {
  (stream == ConsoleStream::out ? script().out : script().err).append(text);
}

void sound_startup() { note("sound_startup"); }

bool detect_sound() {
  note("detect_sound");
  return script().sound_device;
}

SoundSetup sound_setup() {
  note("sound_setup");
  return script().setup;
}

uint32_t refresh_rate() { return kRefreshRate; }

bool sound_init() {
  note("sound_init");
  return true;
}

bool load_module(const char *path) {
  note("load_module");
  if (state.music.load(path)) return true;
  state.error = state.music.error();
  return false;
}

bool start_timer(uint32_t, TickCallback tick) {
  note("start_timer");
  state.tick = tick;
  return true;
}

bool play_module() {
  note("play_module");
  return true;
}

bool stop_module() {
  note("stop_module");
  return true;
}

bool free_module() {
  note("free_module");
  state.music.release();
  return true;
}

bool stop_timer() {
  note("stop_timer");
  state.tick = nullptr;
  return true;
}

bool sound_close() {
  note("sound_close");
  return true;
}

std::string sound_error() { return state.error; }

bool next_port_key(PortKeyEvent *event) {
  const int number = static_cast<int>(script().frames.size());
  // The script is asked once per frame number, so further calls before the next present drain the
  // same batch. It is reversed so that pop_back yields the keys in the script's order.
  if (number != state.keys_for) {
    state.keys_for = number;
    state.waiting = script().keys ? script().keys(number) : std::vector<PortKeyEvent>{};
    std::reverse(state.waiting.begin(), state.waiting.end());
  }
  if (state.waiting.empty()) return false;
  *event = state.waiting.back();
  state.waiting.pop_back();
  return true;
}

void pause_music(bool paused) {
  note(paused ? "pause_music" : "resume_music");
  state.held = paused;
  // Both pausing and resuming clear the steps, so none carry over into a later pause.
  state.steps = 0;
}

void step_music() {
  note("step_music");
  ++state.steps;
}

// The two trailing slots, which the window backend fills with its frame jump and key capture, stay
// empty here.
const PlatformBackend kScripted = {
    "scripted",    open_display,  set_palette,   present,      poll_escape,
    close_display, write_console, sound_startup, detect_sound, sound_setup,
    refresh_rate,  sound_init,    load_module,   start_timer,  play_module,
    stop_module,   free_module,   stop_timer,    sound_close,  sound_error,
    next_port_key, pause_music,   step_music,    nullptr,      nullptr,
};

} // namespace

const PlatformBackend *scripted_backend(ScriptedPlatform &script) {
  // Releases any module left from an earlier run. The key frame is set to -1 so the first poll
  // fetches frame 0's keys.
  state.music.release();
  state.script = &script;
  state.tick = nullptr;
  state.error.clear();
  state.held = false;
  state.steps = 0;
  state.keys_for = -1;
  state.waiting.clear();
  return &kScripted;
}
