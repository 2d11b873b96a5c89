// The show's platform: what the DOS machine gave the show, and nothing more. A
// 320 x 200 screen of palette indices with a 6-bit palette, the Esc key, the
// text console, and a sound kit that plays the XM module and calls a tick at
// the display's refresh rate.
//
// The show calls these functions only; it never includes SDL or libxmp. Each
// backend (headless, scripted, window, browser) is a table of functions; one
// is chosen at start-up with platform_use and the show never knows which.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenPixels = kScreenWidth * kScreenHeight;
inline constexpr int kPaletteBytes = 768;       // 256 entries of red, green, blue
inline constexpr uint32_t kRefreshRate = 70000; // the display's refresh, thousandths of a hertz

// A 6-bit palette component (0 to 63) as an 8-bit one: 63 becomes 255.
constexpr uint8_t palette_component_8bit(uint8_t c6) {
  const unsigned c = c6 & 63u;
  return static_cast<uint8_t>((c << 2) | (c >> 4));
}

// The palette as the screen shows it after set_palette: entries 0 to 254 as
// given (6-bit components), entry 255 black, the VGA default.
inline std::array<uint8_t, kPaletteBytes>
shown_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  std::array<uint8_t, kPaletteBytes> shown{};
  std::copy(rgb.begin(), rgb.end() - 3, shown.begin());
  return shown;
}

// The text console's two streams: the show's own texts go to standard output,
// the port's notes to standard error.
enum class ConsoleStream { out, err };

// Called by the sound kit at the display's refresh rate; it must only count.
using TickCallback = void (*)();

// How the sound set-up screen was left.
enum class SoundSetup {
  configured,  // the user chose to play (with or without sound)
  left_by_user // the user left it (Esc)
};

// The keys of the port's study mode, by their place on the keyboard (the same
// key on every layout): Space, the period, Esc, V, the digits, S, H, the two
// square brackets, Home and End, P, N and the four arrows, G, Page Up and
// Page Down, Backspace and Enter (the keypad's digits and Enter as the
// others); and a click of the mouse on the picture. Never Esc's leaving, F12
// or Alt+Enter: those the backends handle as before, and Esc is also reported
// here.
enum class PortKey : uint8_t {
  space,
  period,
  escape,
  v,
  digit_1,
  digit_2,
  digit_3,
  digit_4,
  digit_5,
  digit_6,
  digit_7,
  s,
  h,
  right_bracket,
  left_bracket,
  home,
  end,
  p,
  n,
  left,
  right,
  up,
  down,
  g,
  page_up,
  page_down,
  backspace,
  enter,
  digit_0,
  digit_8,
  digit_9,
  click, // the primary mouse button went down on the picture
};

struct PortKeyEvent {
  PortKey key;
  bool shift;    // a Shift key was held
  int16_t x = 0; // a click: the picture's pixel under the pointer,
  int16_t y = 0; // 0 to 319 and 0 to 199
};

struct PlatformBackend {
  const char *name;

  // The display. open_display sets the 320 x 200 x 8 mode; false when it
  // cannot. set_palette writes entries 0 to 254 of `rgb` (6-bit components);
  // entry 255 stays black. present shows kScreenPixels palette indices.
  // poll_escape is true when Esc went down since the last poll or is still
  // held (and once after a window's close button). close_display gives the
  // text console back; it is safe to call when nothing is open and twice.
  bool (*open_display)();
  void (*set_palette)(std::span<const uint8_t, kPaletteBytes> rgb);
  void (*present)(std::span<const uint8_t, kScreenPixels> frame);
  bool (*poll_escape)();
  void (*close_display)();
  // Writes console text (after close_display for the show's own texts).
  void (*write_console)(ConsoleStream stream, std::string_view text);

  // The sound kit, call by call in the order the show uses them. Each returns
  // false on failure and leaves a text for sound_error. detect_sound is true
  // when a sound device is ready; sound_setup shows the set-up screen when it
  // is not. refresh_rate is the display's refresh in thousandths of a hertz
  // (0 when unknown). start_timer makes `tick` run once per refresh period;
  // play_module plays the loaded module from its start, looping the whole
  // song from its restart position.
  void (*sound_startup)();
  bool (*detect_sound)();
  SoundSetup (*sound_setup)();
  uint32_t (*refresh_rate)();
  bool (*sound_init)();
  bool (*load_module)(const char *path);
  bool (*start_timer)(uint32_t rate, TickCallback tick);
  bool (*play_module)();
  bool (*stop_module)();
  bool (*free_module)();
  bool (*stop_timer)();
  bool (*sound_close)();
  // The text of the last sound failure; empty when there was none.
  std::string (*sound_error)();

  // The port's study mode. next_port_key takes the next key that went down
  // (false when none waits). pause_music(true) stops the music and its clock
  // together: no sound and no ticks until pause_music(false) goes on from
  // where it stopped (a virtual clock simply holds; a frame presented while
  // held is a still, not a show frame). step_music moves the music on by one
  // tick unheard and counts that tick, so that one more show frame can run
  // while paused and resuming stays in step.
  bool (*next_port_key)(PortKeyEvent *event);
  void (*pause_music)(bool paused);
  void (*step_music)();

  // Going to a frame (may be null). go_to_frame: the show has just been
  // played unseen up to frame `frame` of a headless run (one tick a frame),
  // which it presents next as a still while the music is paused; the music
  // and its clock go on from that frame's tick (tick `frame`, its first
  // sample) when the pause ends, and the frames presented count from there.
  // take_all_keys(true): every key goes to next_port_key, as a text prompt
  // needs it; Esc does not reach the show and Alt+Enter does nothing.
  void (*go_to_frame)(int frame);
  void (*take_all_keys)(bool all);
};

// Chooses the backend every platform_ function below goes to.
void platform_use(const PlatformBackend *backend);
const PlatformBackend &platform_backend();

bool platform_open_display();
void platform_set_palette(std::span<const uint8_t, kPaletteBytes> rgb);
void platform_present(std::span<const uint8_t, kScreenPixels> frame);
bool platform_poll_escape();
void platform_close_display();
void platform_write_console(ConsoleStream stream, std::string_view text);

void platform_sound_startup();
bool platform_detect_sound();
SoundSetup platform_sound_setup();
uint32_t platform_refresh_rate();
bool platform_sound_init();
bool platform_load_module(const char *path);
bool platform_start_timer(uint32_t rate, TickCallback tick);
bool platform_play_module();
bool platform_stop_module();
bool platform_free_module();
bool platform_stop_timer();
bool platform_sound_close();
std::string platform_sound_error();

bool platform_next_port_key(PortKeyEvent *event);
void platform_pause_music(bool paused);
void platform_step_music();
