// The XM module player every backend shares: libxmp loads the module, and
// renders it to 16-bit stereo samples on demand, looping the whole song from
// its restart position. One module at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/xmp_error.h"

class XmpMusic {
public:
  XmpMusic();
  ~XmpMusic();
  XmpMusic(const XmpMusic &) = delete;
  XmpMusic &operator=(const XmpMusic &) = delete;

  // Loads the module file; false with error() set when libxmp refuses it.
  bool load(const char *path);
  // Starts playback at `rate` samples per second; false with error() set.
  bool start(int rate);
  // Renders the next frames.size() / 2 stereo frames (left, right) into
  // `frames`; silence when nothing plays.
  void render(std::span<int16_t> frames);
  // Stops playback and releases the module; safe when nothing is loaded.
  void stop();
  void release();

  bool loaded() const { return loaded_; }
  bool playing() const { return playing_; }
  const std::string &error() const { return error_; }

private:
  void *context_; // xmp_context, kept opaque so no header of libxmp leaks out
  bool loaded_ = false;
  bool playing_ = false;
  std::string error_;
};
