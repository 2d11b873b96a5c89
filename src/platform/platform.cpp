/*
 * Forwards each platform_ call to the backend chosen with platform_use, which is kept in one
 * file-level pointer. Most calls use that pointer without a check, so platform_use must come
 * first. close_display, write_console, sound_error and the study-mode calls check for a null
 * backend or a null entry and fall back instead.
 */
#include "platform/platform.h"

#include <cstdio>

namespace {

const PlatformBackend *backend = nullptr;

} // namespace

void platform_use(const PlatformBackend *chosen) { backend = chosen; }

// This is only valid once platform_use has chosen a non-null backend.
const PlatformBackend &platform_backend() { return *backend; }

bool platform_open_display() { return backend->open_display(); }
void platform_set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  backend->set_palette(rgb);
}
void platform_present(std::span<const uint8_t, kScreenPixels> frame) { backend->present(frame); }
bool platform_poll_escape() { return backend->poll_escape(); }

// The fatal paths give the console back before they print, whether or not a
// backend was chosen yet.
void platform_close_display() {
  if (backend) backend->close_display();
}

void platform_write_console(ConsoleStream stream, std::string_view text) {
  if (backend && backend->write_console) {
    backend->write_console(stream, text);
    return;
  }
  // Without a backend or a write_console entry, out goes to stdout and err to stderr, flushed at
  // once so the text is written before the program can end.
  std::FILE *file = stream == ConsoleStream::out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

void platform_sound_startup() { backend->sound_startup(); }
bool platform_detect_sound() { return backend->detect_sound(); }
SoundSetup platform_sound_setup() { return backend->sound_setup(); }
uint32_t platform_refresh_rate() { return backend->refresh_rate(); }
bool platform_sound_init() { return backend->sound_init(); }
bool platform_load_module(const char *path) { return backend->load_module(path); }
bool platform_start_timer(uint32_t rate, TickCallback tick) {
  return backend->start_timer(rate, tick);
}
bool platform_play_module() { return backend->play_module(); }
bool platform_stop_module() { return backend->stop_module(); }
bool platform_free_module() { return backend->free_module(); }
bool platform_stop_timer() { return backend->stop_timer(); }
bool platform_sound_close() { return backend->sound_close(); }
// Gives empty text when no backend was chosen, as on the fatal paths before platform_use.
std::string platform_sound_error() { return backend ? backend->sound_error() : std::string(); }

// A backend without the study entries has no keys and a clock that cannot hold.
bool platform_next_port_key(PortKeyEvent *event) {
  // Returns false and leaves `event` untouched when there is no backend or no entry.
  return backend && backend->next_port_key && backend->next_port_key(event);
}
void platform_pause_music(bool paused) {
  if (backend && backend->pause_music) backend->pause_music(paused);
}
void platform_step_music() {
  if (backend && backend->step_music) backend->step_music();
}
