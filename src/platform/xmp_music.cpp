/*
 * Wraps one libxmp context for an XmpMusic's lifetime: load, then start, then render repeatedly,
 * while stop and release undo them in reverse. The loaded_ and playing_ flags guard each call, so
 * calls out of order fail with error_ set or render silence.
 */
#include "platform/xmp_music.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>

XmpMusic::XmpMusic() : context_(xmp_create_context()) {}

XmpMusic::~XmpMusic() {
  release();
  if (context_) xmp_free_context(static_cast<xmp_context>(context_));
}

bool XmpMusic::load(const char *path) {
  release();
  if (!context_) {
    error_ = "Internal error";
    return false;
  }
  // Cleared so that a system error's text comes from this load's errno, not from an earlier
  // failure.
  errno = 0;
  const int result = xmp_load_module(static_cast<xmp_context>(context_), path);
  if (result != 0) {
    error_ = xmp_error_text(result);
    return false;
  }
  loaded_ = true;
  return true;
}

bool XmpMusic::start(int rate) {
  if (!loaded_) {
    error_ = "Invalid player state";
    return false;
  }
  const int result = xmp_start_player(static_cast<xmp_context>(context_), rate, 0);
  if (result != 0) {
    error_ = xmp_error_text(result);
    return false;
  }
  playing_ = true;
  return true;
}

void XmpMusic::render(std::span<int16_t> frames) {
  if (!playing_) {
    std::fill(frames.begin(), frames.end(), int16_t{0});
    return;
  }
  // A loop count of 0 plays on for ever, from the module's restart position.
  const int bytes = static_cast<int>(frames.size_bytes());
  // A failed render leaves silence in the buffer rather than stale samples.
  if (xmp_play_buffer(static_cast<xmp_context>(context_), frames.data(), bytes, 0) != 0)
    std::fill(frames.begin(), frames.end(), int16_t{0});
}

void XmpMusic::stop() {
  if (!playing_) return;
  xmp_end_player(static_cast<xmp_context>(context_));
  playing_ = false;
}

void XmpMusic::release() {
  // Playback has to end before its module is released.
  stop();
  if (!loaded_) return;
  xmp_release_module(static_cast<xmp_context>(context_));
  loaded_ = false;
}
