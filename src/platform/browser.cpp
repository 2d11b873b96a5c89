#include "platform/browser.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file.h"
#include "platform/frame_hash.h"
#include "platform/tick_clock.h"
#include "platform/xmp_error.h"

// ---- the page's side (web/page.js sets Module.page) ---------------------

// Puts 320 x 200 RGBA pixels on the canvas.
EM_JS(void, page_present, (const uint8_t *rgba),
      { Module.page.present(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4)); });
// True when Esc went down since the last call or is still held.
EM_JS(int, page_poll_escape, (), { return Module.page.pollEscape() ? 1 : 0; });
// The same, without taking the key press.
EM_JS(int, page_escape_pending, (), { return Module.page.escapePending() ? 1 : 0; });
EM_JS(void, page_close_display, (), { Module.page.closeDisplay(); });
// The frame_hash of presented frame `frame`.
EM_JS(void, page_frame_hash, (int frame, uint32_t hash),
      { Module.page.frameHash(frame, hash >>> 0); });
EM_JS(void, page_write_console, (int stream, const char *text, int length),
      { Module.page.writeConsole(stream, UTF8ToString(text, length)); });
// Checks the module as the native player would load and start it, with the
// page's own libxmp; keeps its bytes for the music. 0 or libxmp's error code.
EM_JS(int, page_load_module, (const uint8_t *bytes, int length),
      { return Module.page.loadModule(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(int, page_play_module, (), { return Module.page.playModule(); });
EM_JS(void, page_stop_module, (), { Module.page.stopModule(); });
EM_JS(void, page_sound_close, (), { Module.page.soundClose(); });
// Samples the audio device has played since the music started, and its rate.
EM_JS(double, page_played_samples, (), { return Module.page.playedSamples(); });
EM_JS(int, page_sample_rate, (), { return Module.page.sampleRate(); });
// Milliseconds since the music started (the silent clock).
EM_JS(double, page_elapsed_ms, (), { return Module.page.elapsedMs(); });
// The next study key that went down: its PortKey number, plus 256 with Shift
// (a click: plus its pixel's x times 512 and y times 2^18); -1 when none waits.
EM_JS(int, page_next_key, (), { return Module.page.nextKey(); });
// Pauses or resumes the music where it stands; drops the next `frames` frames
// of the music unheard.
EM_JS(void, page_pause_music, (int paused), { Module.page.pauseMusic(paused); });
EM_JS(void, page_skip_music, (double frames), { Module.page.skipMusic(frames); });
// The music from its start again, the first `frames` frames dropped unheard.
EM_JS(void, page_seek_music, (double frames), { Module.page.seekMusic(frames); });
// While on, every key goes to the study keys (a prompt is open): Esc is not
// the show's.
EM_JS(void, page_take_all_keys, (int all), { Module.page.takeAllKeys(all); });

namespace {

struct Browser {
  BrowserClock clock = BrowserClock::frames;
  std::array<uint8_t, 256 * 4> rgba_palette{};
  std::array<uint8_t, kPaletteBytes> shown{}; // the palette as frame_hash takes it
  bool hash_frames = false;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(kScreenPixels * 4);
  // The newest presented picture and its palette, waiting for the canvas.
  std::vector<uint8_t> picture = std::vector<uint8_t>(kScreenPixels);
  std::array<uint8_t, 256 * 4> picture_palette{};
  bool picture_waits = false;
  int presented = 0;
  TickCallback tick = nullptr;
  int64_t ticks = 0;        // ticks so far
  int64_t delivered = 0;    // ticks the callback has had
  TickClock clock_units{0}; // samples played, or microseconds without sound
  bool playing = false;
  std::string error;
  // Paused: the clock holds at `frozen` units; afterwards it runs `offset`
  // units behind the page's count. The headless clock lets `steps` ticks by.
  bool held = false;
  uint64_t frozen = 0, offset = 0;
  int steps = 0;
};

Browser state;

// A count the page reports, as whole units; nothing before the music starts
// (the page reports 0 or less, or not a number, then).
uint64_t units_played(double count) { return count > 0 ? static_cast<uint64_t>(count) : 0; }

bool fail(const std::string &text) {
  state.error = text;
  return false;
}

bool open_display() { return true; }

// Entries 0 to 254 through the window's 6-bit to 8-bit rule; 255 black.
void set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  state.shown = shown_palette(rgb);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c)
      state.rgba_palette[i * 4 + c] = i == 255 ? 0 : palette_component_8bit(rgb[i * 3 + c]);
    state.rgba_palette[i * 4 + 3] = 255;
  }
}

void present(std::span<const uint8_t, kScreenPixels> frame) {
  // While paused, a picture is a still (no show frame, no tick) unless a step
  // lets one show frame by.
  const bool still = state.held && state.steps == 0;
  if (state.held && !still) --state.steps;
  std::copy(frame.begin(), frame.end(), state.picture.begin());
  state.picture_palette = state.rgba_palette;
  state.picture_waits = true;
  if (still) return;
  if (state.hash_frames) page_frame_hash(state.presented, frame_hash(frame, state.shown));
  ++state.presented;
  if (state.clock == BrowserClock::frames) {
    if (state.tick) state.tick(); // the frame was shown for one refresh
  } else {
    browser_update_clock();
  }
}

bool poll_escape() {
  browser_update_clock();
  return page_poll_escape() != 0;
}

void close_display() {
  state.picture_waits = false;
  page_close_display();
}

void write_console(ConsoleStream stream, std::string_view text) {
  page_write_console(stream == ConsoleStream::out ? 1 : 2, text.data(),
                     static_cast<int>(text.size()));
}

void sound_startup() {}
bool detect_sound() { return state.clock == BrowserClock::audio; }
// The page's start screen asked already: playing without sound was chosen.
SoundSetup sound_setup() { return SoundSetup::configured; }
uint32_t refresh_rate() { return kRefreshRate; }
bool sound_init() { return true; }

// The native player's checks on a module file, in its order: the file must
// exist, be no folder, open, and hold at least 256 bytes; the rest is
// libxmp's own loader, run by the page.
bool load_module(const char *path) {
  struct stat st {};
  if (stat(path, &st) != 0) return fail(xmp_error_text(-XMP_ERROR_SYSTEM));
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return fail(xmp_error_text(-XMP_ERROR_SYSTEM));
  }
  File file = open_file(path, "rb");
  if (!file) return fail(xmp_error_text(-XMP_ERROR_SYSTEM));
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;)
    bytes.insert(bytes.end(), block, block + got);
  if (bytes.size() < 256) return fail(xmp_error_text(-XMP_ERROR_FORMAT));
  const int result = page_load_module(bytes.data(), static_cast<int>(bytes.size()));
  return result == 0 || fail(xmp_error_text(result));
}

bool start_timer(uint32_t, TickCallback tick) {
  state.tick = tick;
  return true;
}

bool play_module() {
  const int result = page_play_module();
  if (result != 0) return fail(xmp_error_text(result));
  state.playing = true;
  // The silent clock counts microseconds since the music started.
  state.clock_units = TickClock(state.clock == BrowserClock::audio
                                    ? static_cast<uint64_t>(std::max(page_sample_rate(), 0))
                                    : uint64_t{1000000});
  return true;
}

bool stop_module() {
  page_stop_module();
  state.playing = false;
  return true;
}

bool free_module() { return true; }

bool stop_timer() {
  state.tick = nullptr;
  return true;
}

bool sound_close() {
  page_sound_close();
  return true;
}

std::string sound_error() { return state.error; }

// ---- the study entries -------------------------------------------------------

bool next_port_key(PortKeyEvent *event) {
  const int key = page_next_key();
  if (key < 0 || (key & 255) > static_cast<int>(PortKey::click)) return false;
  const int x = (key >> 9) & 511, y = (key >> 18) & 255;
  if (x >= kScreenWidth || y >= kScreenHeight) return false;
  *event = {static_cast<PortKey>(key & 255), (key & 256) != 0, static_cast<int16_t>(x),
            static_cast<int16_t>(y)};
  return true;
}

// The page's count of samples (or microseconds) since the music started.
uint64_t page_units() {
  return state.clock == BrowserClock::audio ? units_played(page_played_samples())
                                            : units_played(page_elapsed_ms() * 1000.0);
}

uint64_t clock_units() {
  if (state.held) return state.frozen;
  const uint64_t units = page_units();
  return units > state.offset ? units - state.offset : 0;
}

void pause_music(bool paused) {
  if (paused == state.held) return;
  if (state.clock != BrowserClock::frames && state.playing) {
    if (paused)
      state.frozen = clock_units();
    else
      state.offset = page_units() - std::min(page_units(), state.frozen);
    if (state.clock == BrowserClock::audio) page_pause_music(paused ? 1 : 0);
  }
  state.held = paused;
  state.steps = 0;
}

// The clock moves on to the end of the next tick; with sound, the music by
// the same samples, unheard.
void step_music() {
  ++state.steps;
  if (state.clock == BrowserClock::frames || !state.playing) return;
  const uint64_t end = units_for_ticks(state.clock_units.ticks() + 1, state.clock_units.rate());
  if (end > state.frozen) {
    if (state.clock == BrowserClock::audio)
      page_skip_music(static_cast<double>(end - state.frozen));
    state.frozen = end;
  }
  browser_update_clock();
}

// The show has been played unseen to frame `frame` (one tick a frame) and is
// paused there: the clock stands at that frame's tick, the music at its
// first sample (on the headless clock, the tick after the frame has come).
void go_to_frame(int frame) {
  const auto tick = static_cast<uint64_t>(std::max(frame, 0));
  state.presented = frame + 1;
  state.steps = 0;
  if (state.clock == BrowserClock::frames) {
    // The headless clock's tick right after the frame, as after any frame.
    if (state.tick) state.tick();
    return;
  }
  if (!state.playing) return;
  const uint64_t first = units_for_ticks(tick, state.clock_units.rate());
  state.clock_units = TickClock(state.clock_units.rate());
  state.clock_units.advance(first);
  state.ticks = state.delivered = static_cast<int64_t>(tick);
  state.frozen = first;
  if (state.clock == BrowserClock::audio) page_seek_music(static_cast<double>(first));
}

void take_all_keys(bool all) { page_take_all_keys(all ? 1 : 0); }

const PlatformBackend kBrowser = {
    "browser",     open_display,  set_palette,   present,      poll_escape,
    close_display, write_console, sound_startup, detect_sound, sound_setup,
    refresh_rate,  sound_init,    load_module,   start_timer,  play_module,
    stop_module,   free_module,   stop_timer,    sound_close,  sound_error,
    next_port_key, pause_music,   step_music,    go_to_frame,  take_all_keys,
};

} // namespace

const PlatformBackend *browser_backend(BrowserClock clock, bool hash_frames) {
  state = Browser{};
  state.clock = clock;
  state.hash_frames = hash_frames;
  return &kBrowser;
}

int64_t browser_update_clock() {
  if (!state.playing) return state.ticks;
  switch (state.clock) {
  case BrowserClock::audio:
  case BrowserClock::silent:
    state.clock_units.advance(clock_units());
    state.ticks = static_cast<int64_t>(state.clock_units.ticks());
    break;
  case BrowserClock::frames:
    return state.ticks;
  }
  for (; state.delivered < state.ticks && state.tick; ++state.delivered)
    state.tick();
  return state.ticks;
}

int browser_frames_presented() { return state.presented; }

void browser_show_picture() {
  if (!state.picture_waits) return;
  state.picture_waits = false;
  uint8_t *out = state.rgba.data();
  for (const uint8_t index : state.picture) {
    std::copy_n(&state.picture_palette[index * 4], 4, out);
    out += 4;
  }
  page_present(state.rgba.data());
}

bool browser_escape_pending() { return page_escape_pending() != 0; }
