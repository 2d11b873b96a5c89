/*
 * Wraps the platform's sound calls for the show's music and frame clock, in the order Init_Setup,
 * Init_Music, Start_Music, then Deinit_Music. Any failed call goes to MIDASerror, which gives the
 * console back and throws ShowExit{255}.
 */
#include "show/music.h"

#include "platform/platform.h"
#include "show/driver.h"

std::atomic<int32_t> frameCount;
uint32_t refreshRate;

// Relaxed order is enough because the driver only takes the count with an atomic exchange.
void prevr() { frameCount.fetch_add(1, std::memory_order_relaxed); }

void MIDASerror() {
  platform_close_display();
  platform_write_console(ConsoleStream::out, "MIDAS error: " + platform_sound_error() + "\n");
  platform_sound_close();
  throw ShowExit{255};
}

void Init_Setup() {
  platform_sound_startup();
  if (platform_detect_sound()) return;
  if (platform_sound_setup() == SoundSetup::configured) return;
  // An empty error text means the user left the set-up screen rather than a failure.
  if (!platform_sound_error().empty()) MIDASerror();
  platform_write_console(ConsoleStream::out, "User exit!\n");
  throw ShowExit{0};
}

void Init_Music(const std::string &module_path) {
  refreshRate = platform_refresh_rate();
  // A reported rate of 0 falls back to kRefreshRate, so the tick never starts at zero hertz.
  if (refreshRate == 0) refreshRate = kRefreshRate;
  if (!platform_sound_init()) MIDASerror();
  if (!platform_load_module(module_path.c_str())) MIDASerror();
}

void Start_Music() {
  if (!platform_start_timer(refreshRate, prevr)) MIDASerror();
  if (!platform_play_module()) MIDASerror();
}

void Deinit_Music() {
  if (!platform_stop_module()) MIDASerror();
  if (!platform_free_module()) MIDASerror();
  if (!platform_stop_timer()) MIDASerror();
  if (!platform_sound_close()) MIDASerror();
}
