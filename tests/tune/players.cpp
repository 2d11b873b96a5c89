/*
 * Renders an XM module held in memory with libxmp or libopenmpt and reports what playback shows:
 * the first seconds of interleaved 16-bit stereo, the lengths of two passes, and the order played
 * after the end. Xmp owns one libxmp context from load to release and yields one frame of audio
 * and position data per call, while the libopenmpt paths read blocks from a module.
 */
#include "players.h"

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <stdexcept>

namespace {

class Xmp {
public:
  Xmp(const std::vector<uint8_t> &file, int rate) {
    std::vector<uint8_t> copy = file; // libxmp takes a non-const pointer
    if (xmp_load_module_from_memory(ctx_, copy.data(), static_cast<long>(copy.size())) != 0)
      throw std::runtime_error("libxmp cannot load the module");
    loaded_ = true;
    // Format flags 0 keep libxmp's default signed 16-bit stereo output, which append_frame and the
    // division by 4 below rely on.
    if (xmp_start_player(ctx_, rate, 0) != 0) throw std::runtime_error("libxmp cannot start");
    started_ = true;
  }
  ~Xmp() {
    if (started_) xmp_end_player(ctx_);
    if (loaded_) xmp_release_module(ctx_);
    xmp_free_context(ctx_);
  }
  // Plays one frame; returns its info, or false at a stop.
  bool frame(xmp_frame_info &fi) {
    if (xmp_play_frame(ctx_) != 0) return false;
    xmp_get_frame_info(ctx_, &fi);
    return true;
  }

private:
  xmp_context ctx_ = xmp_create_context();
  bool loaded_ = false, started_ = false;
};

void append_frame(std::vector<int16_t> &out, const xmp_frame_info &fi) {
  const auto *samples = static_cast<const int16_t *>(fi.buffer);
  // buffer_size counts bytes, so halving it gives the number of int16 values.
  out.insert(out.end(), samples, samples + fi.buffer_size / 2);
}

} // namespace

std::string player_name(Player p) { return p == Player::kLibxmp ? "libxmp" : "libopenmpt"; }

std::vector<int16_t> render_stereo(Player p, const std::vector<uint8_t> &file, int rate,
                                   double seconds) {
  // Two values per stereo frame: 20 s at 44100 Hz asks for 1,764,000.
  const size_t wanted = static_cast<size_t>(seconds * rate) * 2;
  std::vector<int16_t> out;
  if (p == Player::kLibxmp) {
    Xmp x(file, rate);
    xmp_frame_info fi;
    // libxmp hands out whole frames, so the last one can overshoot the wanted count; the resize at
    // the end trims it.
    while (out.size() < wanted && x.frame(fi))
      append_frame(out, fi);
  } else {
    openmpt::module mod(file);
    out.resize(wanted);
    size_t done = 0;
    while (done < wanted) {
      // The count passed and returned is in frames, each filling two slots; 0 means the song
      // ended, which leaves zeros in the rest of out.
      const size_t n = mod.read_interleaved_stereo(rate, (wanted - done) / 2, out.data() + done);
      if (n == 0) break;
      done += n * 2;
    }
  }
  out.resize(std::min(out.size(), wanted));
  return out;
}

PassLengths measure_passes(Player p, const std::vector<uint8_t> &file, int rate) {
  PassLengths result;
  if (p == Player::kLibxmp) {
    Xmp x(file, rate);
    xmp_frame_info fi;
    long frames = 0, first_end = -1;
    // loop_count rises on the frame that starts the next pass.
    while (x.frame(fi)) {
      if (fi.loop_count == 1 && first_end < 0) first_end = frames;
      if (fi.loop_count == 2) break;
      // Four bytes per stereo frame, so frames counts sample frames and dividing by rate gives
      // seconds.
      frames += fi.buffer_size / 4;
    }
    result.first = static_cast<double>(first_end) / rate;
    result.second = static_cast<double>(frames - first_end) / rate;
  } else {
    openmpt::module mod(file);
    mod.set_repeat_count(1); // two passes, then the end
    std::vector<int16_t> buffer(8192);
    long frames = 0;
    while (const size_t n = mod.read_interleaved_stereo(rate, buffer.size() / 2, buffer.data()))
      frames += static_cast<long>(n);
    // The reported duration covers one pass; the rest of the rendered time is the second pass.
    result.first = mod.get_duration_seconds();
    result.second = static_cast<double>(frames) / rate - result.first;
  }
  return result;
}

int order_after_end(Player p, const std::vector<uint8_t> &file) {
  if (p == Player::kLibxmp) {
    // Only positions matter here, so a low rate keeps the rendering short.
    Xmp x(file, 8000);
    xmp_frame_info fi;
    while (x.frame(fi))
      if (fi.loop_count == 1) return fi.pos;
    return -1;
  }
  openmpt::module mod(file);
  mod.set_repeat_count(1);
  std::vector<int16_t> buffer(512);
  int previous = mod.get_current_order();
  while (mod.read_interleaved_stereo(8000, buffer.size() / 2, buffer.data()) > 0) {
    const int order = mod.get_current_order();
    // A drop in the order number marks the jump back after the song's end.
    if (order < previous) return order;
    previous = order;
  }
  return -1;
}

std::vector<double> to_mono(const std::vector<int16_t> &stereo) {
  std::vector<double> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i)
    mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 65536.0;
  return mono;
}
