// The music glue: the sound set-up, the XM module "poppi.xm" loaded and
// looped, and the frame clock, a tick at the display's refresh rate that only
// counts. The timeline reads the count; picture and music share the refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern std::atomic<int32_t> frameCount; // ticks since the driver last took them
extern uint32_t refreshRate;            // thousandths of a hertz

// Finds the sound device or shows the set-up screen; leaving that screen ends
// the show with "User exit!" and status 0.
void Init_Setup();
// Takes the refresh rate, starts the sound kit and loads `module_path`.
void Init_Music(const std::string &module_path);
// Starts the tick and the music.
void Start_Music();
// Stops the music, frees the module, stops the tick and closes the kit.
void Deinit_Music();
// The sound failure: console back, "MIDAS error: " and the kit's text, status
// 255.
[[noreturn]] void MIDASerror();
// The tick: adds 1 to frameCount.
void prevr();
