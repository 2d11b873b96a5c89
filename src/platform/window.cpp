#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "image/png_write.h"
#include "platform/refresh_pacing.h"
#include "platform/scale.h"
#include "platform/setup_screen.h"
#include "platform/show_clock.h"
#include "platform/tick_clock.h"
#include "platform/xmp_music.h"

namespace {

using Clock = std::chrono::steady_clock;

// The rate libxmp renders at, and the one the device is opened with: SDL
// converts it to whatever rate the device itself runs at (a 96 kHz device
// too, a rate libxmp refuses), so the played-sample count is always at this
// rate.
constexpr int kWantedRate = 44100;
// Short buffers, so that the ticks counted from played samples come about as
// often as the 70 Hz refresh (512 samples are 11.6 ms at 44.1 kHz).
constexpr int kBufferSamples = 512;
constexpr auto kRefreshPeriod = std::chrono::nanoseconds(1'000'000'000 / kTicksPerSecond);

struct SdlDeleter {
  void operator()(SDL_Window *w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_Renderer *r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture *t) const { SDL_DestroyTexture(t); }
};

struct Window {
  WindowOptions options;

  // the display
  std::unique_ptr<SDL_Window, SdlDeleter> window;
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer;
  std::unique_ptr<SDL_Texture, SdlDeleter> frame_texture; // 320 x 200, the palette applied
  std::unique_ptr<SDL_Texture, SdlDeleter> enlarged;      // sharp scaling's whole-factor step
  WholeFactors enlarged_factors{0, 0};
  SDL_RendererInfo renderer_info{};
  // With vsync, the display's refresh period and the time of the last refresh
  // seen (just after a present returned); without, every show frame is drawn.
  bool vsync = false;
  Clock::duration refresh_period{};
  Clock::time_point last_refresh{};
  std::array<uint8_t, kPaletteBytes> palette6{};
  std::array<uint8_t, kPaletteBytes> palette8{};
  std::array<uint8_t, kScreenPixels> shown{}; // the frame on screen
  int presented = 0;
  bool escape_down = false; // Esc went down since the last poll
  bool close_asked = false; // the close button, reported once
  std::deque<PortKeyEvent> port_keys;
  bool all_keys = false; // a prompt takes every key
  Clock::time_point slot_origin{};
  bool slots_started = false;
  Clock::time_point last_present_end{}; // when the show got its thread back

  // the sound
  bool audio_subsystem = false;
  SDL_AudioDeviceID device = 0;
  int rate = kWantedRate;
  bool silent = false; // no device: the timer thread gives the ticks
  std::string no_device_reason;
  XmpMusic music;
  // Touched by the audio callback, under the device's lock elsewhere.
  bool counting = false;
  uint64_t delivered = 0; // samples handed to the device since play started
  ShowClock clock;
  std::string error;
  bool music_paused = false;
  bool step_frame = false;      // the next frame presented while paused is a show frame
  std::vector<int16_t> unheard; // a stepped tick's samples

  // Runs only at exit, after every normal path has closed the display. A
  // display still open means exit() came from inside a library, as Xlib's
  // handler for a lost display connection does; SDL calls on that connection
  // would wait for it forever, so the handles are left to the system.
  ~Window() {
    static_cast<void>(enlarged.release());
    static_cast<void>(frame_texture.release());
    static_cast<void>(renderer.release());
    static_cast<void>(window.release());
  }
};

Window *state = nullptr;

bool fail(const std::string &text) {
  state->error = text;
  return false;
}

// ---- the picture ----------------------------------------------------------

// The frame through the palette into the 320 x 200 texture: the only
// per-pixel work on our side, the same whatever the window's size.
bool upload_frame(std::span<const uint8_t, kScreenPixels> frame) {
  Window &s = *state;
  if (!s.frame_texture) {
    s.frame_texture.reset(SDL_CreateTexture(s.renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                            kScreenHeight));
    if (!s.frame_texture) return false;
    SDL_SetTextureScaleMode(s.frame_texture.get(), s.options.scaling == Scaling::linear
                                                       ? SDL_ScaleModeLinear
                                                       : SDL_ScaleModeNearest);
  }
  void *pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(s.frame_texture.get(), nullptr, &pixels, &pitch) != 0) return false;
  scale_frame_argb32(frame, s.palette8, kScreenWidth, kScreenHeight,
                     static_cast<uint32_t *>(pixels), pitch / 4);
  SDL_UnlockTexture(s.frame_texture.get());
  return true;
}

// Sharp scaling's first step on the GPU: the frame enlarged by whole factors
// with nearest neighbour into a target texture, which is then drawn into the
// rectangle with linear filtering. Without target textures, the frame itself
// (nearest neighbour).
SDL_Texture *enlarged_frame(const FitRect &rect) {
  Window &s = *state;
  if (!(s.renderer_info.flags & SDL_RENDERER_TARGETTEXTURE)) return s.frame_texture.get();
  const WholeFactors factors = sharp_factors(rect.w, rect.h, s.renderer_info.max_texture_width,
                                             s.renderer_info.max_texture_height);
  if (!s.enlarged || factors.x != s.enlarged_factors.x || factors.y != s.enlarged_factors.y) {
    s.enlarged.reset(SDL_CreateTexture(s.renderer.get(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, kScreenWidth * factors.x,
                                       kScreenHeight * factors.y));
    s.enlarged_factors = factors;
    if (!s.enlarged) return s.frame_texture.get();
    SDL_SetTextureScaleMode(s.enlarged.get(), SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(s.renderer.get(), s.enlarged.get()) != 0) return s.frame_texture.get();
  SDL_RenderCopy(s.renderer.get(), s.frame_texture.get(), nullptr, nullptr);
  SDL_SetRenderTarget(s.renderer.get(), nullptr);
  return s.enlarged.get();
}

void draw(std::span<const uint8_t, kScreenPixels> frame) {
  Window &s = *state;
  if (!s.renderer || !upload_frame(frame)) return;
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(s.renderer.get(), &width, &height) != 0) return;
  const FitRect rect = fit_4_3(width, height);
  if (rect.w <= 0 || rect.h <= 0) return;
  SDL_Texture *picture =
      s.options.scaling == Scaling::sharp ? enlarged_frame(rect) : s.frame_texture.get();
  const SDL_Rect target{rect.x, rect.y, rect.w, rect.h};
  SDL_SetRenderDrawColor(s.renderer.get(), 0, 0, 0, 255);
  SDL_RenderClear(s.renderer.get());
  SDL_RenderCopy(s.renderer.get(), picture, nullptr, &target);
  SDL_RenderPresent(s.renderer.get());
  if (s.vsync) s.last_refresh = Clock::now();
}

// Vsync only where the display names its refresh rate: SDL otherwise
// imitates vsync with a 60 Hz sleep (as under Xvfb), and the show's own 70 Hz
// slots pace the picture better.
int display_refresh_hz() {
  Window &s = *state;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(s.window.get());
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return std::max(mode.refresh_rate, 0);
}

bool make_renderer() {
  Window &s = *state;
  const int refresh_hz = display_refresh_hz();
  const Uint32 vsync = refresh_hz > 0 ? SDL_RENDERER_PRESENTVSYNC : 0;
  s.renderer.reset(SDL_CreateRenderer(s.window.get(), -1, vsync));
  if (!s.renderer)
    s.renderer.reset(SDL_CreateRenderer(s.window.get(), -1, SDL_RENDERER_SOFTWARE | vsync));
  if (!s.renderer) return false;
  SDL_GetRendererInfo(s.renderer.get(), &s.renderer_info);
  s.vsync = refresh_hz > 0 && (s.renderer_info.flags & SDL_RENDERER_PRESENTVSYNC);
  if (s.vsync)
    s.refresh_period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / refresh_hz;
  return true;
}

bool make_window() {
  Window &s = *state;
  if (s.window) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const int scale = std::max(1, s.options.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (s.options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  s.window.reset(SDL_CreateWindow("snowfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kScreenWidth * scale, kScreenHeight * 6 / 5 * scale, flags));
  if (!s.window) return false;
  if (!make_renderer()) {
    s.window.reset();
    return false;
  }
  SDL_ShowCursor(s.options.fullscreen ? SDL_DISABLE : SDL_ENABLE);
  return true;
}

void toggle_fullscreen() {
  Window &s = *state;
  if (!s.window) return;
  const bool full = (SDL_GetWindowFlags(s.window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(s.window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  draw(s.shown);
}

// F12: the frame on screen as the next free snowfall-NNNN.png, with the
// palette it is shown with, through the same writer as --frames.
void save_screenshot() {
  Window &s = *state;
  if (s.presented == 0) return;
  std::error_code ec;
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "snowfall-%04d.png", n);
    if (std::filesystem::exists(name, ec) || ec) continue;
    const std::string problem =
        write_indexed_png(name, s.shown, kScreenWidth, kScreenHeight, s.palette6);
    std::string note = problem.empty() ? "snowfall: frame " + std::to_string(s.presented - 1) +
                                             " saved as " + name + "\n"
                                       : "snowfall: " + problem + "\n";
    std::fputs(note.c_str(), stderr);
    return;
  }
  std::fputs("snowfall: no free snowfall-NNNN.png name left in this folder\n", stderr);
}

// The study keys by their place on the keyboard (scancodes), whatever the
// layout prints on them.
std::optional<PortKey> port_key_of(SDL_Scancode code) {
  switch (code) {
  case SDL_SCANCODE_SPACE:
    return PortKey::space;
  case SDL_SCANCODE_PERIOD:
    return PortKey::period;
  case SDL_SCANCODE_ESCAPE:
    return PortKey::escape;
  case SDL_SCANCODE_V:
    return PortKey::v;
  case SDL_SCANCODE_1:
    return PortKey::digit_1;
  case SDL_SCANCODE_2:
    return PortKey::digit_2;
  case SDL_SCANCODE_3:
    return PortKey::digit_3;
  case SDL_SCANCODE_4:
    return PortKey::digit_4;
  case SDL_SCANCODE_5:
    return PortKey::digit_5;
  case SDL_SCANCODE_6:
    return PortKey::digit_6;
  case SDL_SCANCODE_7:
    return PortKey::digit_7;
  case SDL_SCANCODE_S:
    return PortKey::s;
  case SDL_SCANCODE_H:
    return PortKey::h;
  case SDL_SCANCODE_RIGHTBRACKET:
    return PortKey::right_bracket;
  case SDL_SCANCODE_LEFTBRACKET:
    return PortKey::left_bracket;
  case SDL_SCANCODE_HOME:
    return PortKey::home;
  case SDL_SCANCODE_END:
    return PortKey::end;
  case SDL_SCANCODE_P:
    return PortKey::p;
  case SDL_SCANCODE_N:
    return PortKey::n;
  case SDL_SCANCODE_LEFT:
    return PortKey::left;
  case SDL_SCANCODE_RIGHT:
    return PortKey::right;
  case SDL_SCANCODE_UP:
    return PortKey::up;
  case SDL_SCANCODE_DOWN:
    return PortKey::down;
  case SDL_SCANCODE_G:
    return PortKey::g;
  case SDL_SCANCODE_PAGEUP:
    return PortKey::page_up;
  case SDL_SCANCODE_PAGEDOWN:
    return PortKey::page_down;
  case SDL_SCANCODE_BACKSPACE:
    return PortKey::backspace;
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_KP_ENTER:
    return PortKey::enter;
  case SDL_SCANCODE_0:
  case SDL_SCANCODE_KP_0:
    return PortKey::digit_0;
  case SDL_SCANCODE_KP_1:
    return PortKey::digit_1;
  case SDL_SCANCODE_KP_2:
    return PortKey::digit_2;
  case SDL_SCANCODE_KP_3:
    return PortKey::digit_3;
  case SDL_SCANCODE_KP_4:
    return PortKey::digit_4;
  case SDL_SCANCODE_KP_5:
    return PortKey::digit_5;
  case SDL_SCANCODE_KP_6:
    return PortKey::digit_6;
  case SDL_SCANCODE_KP_7:
    return PortKey::digit_7;
  case SDL_SCANCODE_8:
  case SDL_SCANCODE_KP_8:
    return PortKey::digit_8;
  case SDL_SCANCODE_9:
  case SDL_SCANCODE_KP_9:
    return PortKey::digit_9;
  default:
    return std::nullopt;
  }
}

// A held key repeats only where repeating means something: the single step,
// the face-by-face steps, the cursor's moves and Backspace.
void queue_port_key(const SDL_KeyboardEvent &key) {
  const auto port = port_key_of(key.keysym.scancode);
  if (!port || (key.keysym.mod & KMOD_ALT)) return;
  const bool repeats = *port == PortKey::period || *port == PortKey::right_bracket ||
                       *port == PortKey::left_bracket || *port == PortKey::left ||
                       *port == PortKey::right || *port == PortKey::up || *port == PortKey::down ||
                       *port == PortKey::backspace;
  if (key.repeat && !repeats) return;
  state->port_keys.push_back({*port, (key.keysym.mod & KMOD_SHIFT) != 0});
}

// A click of the primary button: the picture's pixel under the pointer, when
// the pointer is on the picture. Window points become output pixels first
// (they differ on high-density displays).
void queue_click(const SDL_MouseButtonEvent &button) {
  Window &s = *state;
  if (button.button != SDL_BUTTON_LEFT || !s.renderer) return;
  int points_w = 0, points_h = 0, width = 0, height = 0;
  SDL_GetWindowSize(s.window.get(), &points_w, &points_h);
  if (SDL_GetRendererOutputSize(s.renderer.get(), &width, &height) != 0 || points_w <= 0 ||
      points_h <= 0)
    return;
  const auto at = picture_pixel(fit_4_3(width, height), button.x * width / points_w,
                                button.y * height / points_h);
  if (!at) return;
  const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
  s.port_keys.push_back(
      {PortKey::click, shift, static_cast<int16_t>(at->x), static_cast<int16_t>(at->y)});
}

// Handles every waiting event. Keys the set-up screen answers go to `setup`.
void pump_events(SDL_Keycode *setup_key = nullptr) {
  Window &s = *state;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
    case SDL_QUIT:
      s.close_asked = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) s.close_asked = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        if (s.presented > 0) draw(s.shown);
      break;
    case SDL_AUDIODEVICEREMOVED:
      if (!event.adevice.iscapture && s.device != 0 && event.adevice.which == s.device &&
          s.clock.lose_device())
        std::fputs("snowfall: the sound device was removed; the show goes on without sound\n",
                   stderr);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (!setup_key) queue_click(event.button);
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (key == SDLK_ESCAPE && !s.all_keys) s.escape_down = true;
      if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt && !s.all_keys) {
        if (!event.key.repeat) toggle_fullscreen();
        break;
      }
      if (key == SDLK_F12 && !event.key.repeat) save_screenshot();
      if (setup_key && !event.key.repeat) *setup_key = key;
      if (!setup_key) queue_port_key(event.key);
      break;
    }
    default:
      break;
    }
  }
}

// ---- the display entries --------------------------------------------------

bool open_display() { return make_window(); }

void set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  Window &s = *state;
  s.palette6 = shown_palette(rgb);
  s.palette8 = palette_8bit(s.palette6);
}

// Whether to draw the show frame presented now: with vsync, not when the next
// show frame, made in the time this one took, is presented before the
// display's next refresh (it shows the newer one); without vsync, always.
bool display_shows(Clock::time_point now, Clock::duration frame_time) {
  Window &s = *state;
  if (!s.vsync || s.last_refresh == Clock::time_point{}) return true;
  const auto since = std::max(now - s.last_refresh, Clock::duration::zero());
  const auto next_refresh = s.last_refresh + (since / s.refresh_period + 1) * s.refresh_period;
  const auto ns = [&s](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - s.slot_origin).count();
  };
  return vsync_draws(ns(now), ns(next_refresh),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(frame_time).count(),
                     std::chrono::nanoseconds(kRefreshPeriod).count());
}

// Waits for the next slot of the show's 70 Hz clock, as a real 70 Hz screen
// shows a frame at its next refresh, then shows the frame when the display
// will show it.
void present(std::span<const uint8_t, kScreenPixels> frame) {
  Window &s = *state;
  // Keys that came while the frame was made (F12 among them) meet the frame
  // before it; from the copy on, F12 saves this frame under its number.
  pump_events();
  std::copy(frame.begin(), frame.end(), s.shown.begin());
  // A still presented while paused is no show frame: F12 names the frame.
  if (!s.music_paused || s.step_frame) ++s.presented;
  s.step_frame = false;
  auto now = Clock::now();
  const Clock::duration frame_time = s.last_present_end == Clock::time_point{}
                                         ? Clock::duration::zero()
                                         : now - s.last_present_end;
  if (!s.slots_started) {
    s.slot_origin = now;
    s.slots_started = true;
  } else {
    const int64_t slot = (now - s.slot_origin) / kRefreshPeriod + 1;
    std::this_thread::sleep_until(s.slot_origin + slot * kRefreshPeriod);
    now = Clock::now();
  }
  if (display_shows(now, frame_time)) draw(s.shown);
  s.last_present_end = Clock::now();
}

bool poll_escape() {
  Window &s = *state;
  pump_events();
  const Uint8 *keys = SDL_GetKeyboardState(nullptr);
  const bool held = keys && keys[SDL_SCANCODE_ESCAPE];
  const bool result = s.escape_down || held || s.close_asked;
  s.escape_down = false;
  s.close_asked = false;
  return result;
}

void close_display() {
  Window &s = *state;
  s.enlarged.reset();
  s.frame_texture.reset();
  s.renderer.reset();
  s.window.reset();
}

// ---- the sound entries ----------------------------------------------------

// The audio callback: the samples handed over before this call have been
// played, so their ticks are due; then libxmp renders the next buffer. Once
// the timer counts (the device was lost), the device gets silence.
void audio_callback(void *, Uint8 *stream, int len) {
  Window &s = *state;
  if (s.counting && !s.clock.played(s.delivered)) {
    SDL_memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  s.music.render(std::span(reinterpret_cast<int16_t *>(stream), static_cast<size_t>(len) / 2));
  if (s.counting) s.delivered += static_cast<uint64_t>(len) / 4;
}

void sound_startup() {}

bool detect_sound() {
  Window &s = *state;
  if (s.options.nosound) {
    s.silent = true;
    return true;
  }
  if (!s.audio_subsystem) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      s.no_device_reason = SDL_GetError();
      return false;
    }
    s.audio_subsystem = true;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBufferSamples;
  want.callback = audio_callback;
  // No change allowed: whatever the device's own rate, SDL converts to it.
  s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (s.device == 0) {
    s.no_device_reason = SDL_GetError();
    return false;
  }
  s.rate = have.freq;
  return true;
}

// The set-up screen in the window: Enter plays without sound, Esc (or the
// close button) leaves and closes the window.
SoundSetup sound_setup() {
  Window &s = *state;
  if (!make_window()) {
    s.silent = true; // nowhere to ask: play on without sound
    return SoundSetup::configured;
  }
  std::array<uint8_t, kScreenPixels> screen{};
  draw_setup_screen(screen, s.no_device_reason);
  const auto palette = setup_screen_palette();
  const auto palette8 = palette_8bit(palette);
  for (;;) {
    s.palette8 = palette8;
    draw(screen);
    SDL_WaitEventTimeout(nullptr, 100);
    SDL_Keycode key = 0;
    pump_events(&key);
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
      s.silent = true;
      s.palette8 = {};
      draw(s.shown); // black until the show sets its palette
      return SoundSetup::configured;
    }
    if (key == SDLK_ESCAPE || s.close_asked) {
      s.escape_down = s.close_asked = false;
      close_display();
      return SoundSetup::left_by_user;
    }
  }
}

uint32_t refresh_rate() { return kRefreshRate; }

bool sound_init() { return true; }

bool load_module(const char *path) {
  Window &s = *state;
  if (s.device) SDL_LockAudioDevice(s.device);
  const bool loaded = s.music.load(path);
  if (s.device) SDL_UnlockAudioDevice(s.device);
  return loaded || fail(s.music.error());
}

// The count starts here: on the timer without sound, else from the samples
// the device plays once play_module has started it.
bool start_timer(uint32_t, TickCallback tick) {
  Window &s = *state;
  s.clock.start(tick, s.silent ? 0 : static_cast<uint64_t>(s.rate));
  return true;
}

bool play_module() {
  Window &s = *state;
  if (s.silent) return true;
  SDL_LockAudioDevice(s.device);
  const bool started = s.music.start(s.rate);
  s.delivered = 0;
  s.counting = started;
  SDL_UnlockAudioDevice(s.device);
  if (!started) return fail(s.music.error());
  SDL_PauseAudioDevice(s.device, 0);
  return true;
}

bool stop_module() {
  Window &s = *state;
  if (s.device) {
    SDL_LockAudioDevice(s.device);
    s.counting = false;
    s.music.stop();
    SDL_UnlockAudioDevice(s.device);
    SDL_PauseAudioDevice(s.device, 1);
    s.clock.stop(); // no ticks without the music, as when the samples counted
  } else {
    s.music.stop();
  }
  return true;
}

bool free_module() {
  Window &s = *state;
  if (s.device) SDL_LockAudioDevice(s.device);
  s.music.release();
  if (s.device) SDL_UnlockAudioDevice(s.device);
  return true;
}

bool stop_timer() {
  state->clock.stop();
  return true;
}

bool sound_close() {
  Window &s = *state;
  s.clock.stop();
  if (s.device) {
    SDL_CloseAudioDevice(s.device);
    s.device = 0;
  }
  if (s.audio_subsystem) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.audio_subsystem = false;
  }
  return true;
}

std::string sound_error() { return state->error; }

// ---- the study entries -------------------------------------------------------

bool next_port_key(PortKeyEvent *event) {
  Window &s = *state;
  pump_events();
  if (s.close_asked && s.music_paused) s.port_keys.push_back({PortKey::escape, false});
  if (s.port_keys.empty()) return false;
  *event = s.port_keys.front();
  s.port_keys.pop_front();
  return true;
}

// The ticks of the samples already handed to the device are counted at once,
// so the show sees all the music that was heard before the pause.
void pause_music(bool paused) {
  Window &s = *state;
  if (paused == s.music_paused) return;
  s.music_paused = paused;
  if (!s.silent && s.device) {
    SDL_LockAudioDevice(s.device);
    if (paused && s.counting) s.clock.played(s.delivered);
    SDL_UnlockAudioDevice(s.device);
    SDL_PauseAudioDevice(s.device, paused ? 1 : 0);
  }
  s.clock.pause(paused);
}

// The music up to the end of the next tick, rendered and dropped; that tick
// is counted. On the timer (no sound, or the device lost) the timer's next
// tick is given at once.
void step_music() {
  Window &s = *state;
  s.step_frame = true;
  if (s.clock.step_timer()) return;
  if (s.silent || !s.device || !s.counting) return;
  SDL_LockAudioDevice(s.device);
  const uint64_t end = s.clock.samples_for_next_tick();
  if (end > s.delivered) {
    s.unheard.resize((end - s.delivered) * 2);
    s.music.render(s.unheard);
    s.delivered = end;
  }
  s.clock.played(s.delivered);
  SDL_UnlockAudioDevice(s.device);
}

// The music from the start of tick `frame`, rendered and dropped up to there
// (libxmp's own seek is not sample-exact), and the clock counting from there.
void go_to_frame(int frame) {
  Window &s = *state;
  const auto tick = static_cast<uint64_t>(std::max(frame, 0));
  s.presented = frame + 1;
  s.step_frame = false;
  if (!s.silent && s.device && s.counting) {
    SDL_LockAudioDevice(s.device);
    s.music.stop();
    if (s.music.start(s.rate)) {
      const uint64_t first = units_for_ticks(tick, static_cast<uint64_t>(s.rate));
      s.unheard.resize(2 * 4096);
      for (uint64_t left = first; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, 4096);
        s.music.render(std::span(s.unheard).first(n * 2));
        left -= n;
      }
      s.delivered = first;
    }
    SDL_UnlockAudioDevice(s.device);
  }
  s.clock.go_to_tick(tick);
}

void take_all_keys(bool all) { state->all_keys = all; }

const PlatformBackend kWindow = {
    "window",      open_display, set_palette,   present,      poll_escape,
    close_display, nullptr,      sound_startup, detect_sound, sound_setup,
    refresh_rate,  sound_init,   load_module,   start_timer,  play_module,
    stop_module,   free_module,  stop_timer,    sound_close,  sound_error,
    next_port_key, pause_music,  step_music,    go_to_frame,  take_all_keys,
};

} // namespace

bool window_display_available(std::string &problem) {
  const char *driver = std::getenv("SDL_VIDEODRIVER");
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  const auto set = [](const char *v) { return v && *v; };
  if (!set(driver) && !set(x11) && !set(wayland)) {
    problem = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    problem = std::string("no display: ") + SDL_GetError();
    return false;
  }
  return true;
}

const PlatformBackend *window_backend(const WindowOptions &options) {
  static Window window;
  window.options = options;
  window.port_keys.clear();
  window.music_paused = false;
  window.step_frame = false;
  window.all_keys = false;
  state = &window;
  return &kWindow;
}

void window_backend_quit() {
  if (state) {
    sound_close();
    close_display();
    state->music.release();
  }
  SDL_Quit();
}
