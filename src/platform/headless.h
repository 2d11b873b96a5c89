// The headless backend: no window and no waiting. Its clock is virtual:
// exactly one tick right after each presented frame, as if every frame were
// shown for one refresh of a 70 Hz display, so the same data always give the
// same frames. The module is loaded with libxmp all the same, so a missing or
// broken module fails here as it does in a window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/platform.h"

// Receives every presented frame with its number (from 0, across the whole
// show) and the palette as the screen shows it: entries 0 to 254 as set,
// entry 255 black, 6-bit components.
using FrameSink = std::function<void(int number, std::span<const uint8_t, kScreenPixels> frame,
                                     std::span<const uint8_t, kPaletteBytes> palette)>;

// Receives the music that goes with frame `number`: the stereo samples (left,
// right, 16-bit) from ceil(number x rate / 70) to ceil((number + 1) x rate /
// 70) - 1 at kHeadlessMixRate, the same samples a 70 Hz display would play
// while the frame is on screen. Silence before the music starts.
using AudioSink = std::function<void(int number, std::span<const int16_t> samples)>;

// The rate the headless backend renders the music at, samples per second.
inline constexpr int kHeadlessMixRate = 44100;

// The backend; `sink` and `audio` may be empty. One headless backend exists at a time:
// calling this again replaces its sink and starts its state afresh.
const PlatformBackend *headless_backend(FrameSink sink = {}, AudioSink audio = {});
