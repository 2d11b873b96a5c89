// The browser backend: the show in a web page. The frame goes through the
// palette into the page's canvas, Esc comes from the window's keys, the
// console text goes onto the page, and the music plays in an AudioWorklet
// where libxmp (its own xmp.wasm) renders it. The page side lives in web/;
// this file's functions reach it through `Module.page`.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum class BrowserClock {
  audio,  // the music plays; the tick comes from the samples the device has played
  silent, // no sound: a 70 Hz clock from the page's time
  frames  // the headless clock: one tick right after each presented frame
};

// The backend with the chosen clock; calling it again starts afresh. With
// `hash_frames`, each presented frame's frame_hash goes to the page with its
// number (the page's ?clock=virtual, to compare frames with the native
// program's --frame-hashes).
const PlatformBackend *browser_backend(BrowserClock clock, bool hash_frames = false);

// Brings the clock up to date: the tick callback runs once for every tick
// that has passed since it last ran. Returns the ticks so far (0 until the
// music starts).
int64_t browser_update_clock();

// Frames presented so far, from 0 across the whole show.
int browser_frames_presented();

// Puts the newest presented picture (a frame or a still) on the canvas, when
// one came since the last call. Each call from the page ends with it: of the
// frames one animation frame runs (the picture stage's catching up, the
// timedemo's) the display shows only the last, so only that one is turned
// into the canvas's pixels.
void browser_show_picture();

// True when Esc went down or is held and the show has not read it yet.
bool browser_escape_pending();
