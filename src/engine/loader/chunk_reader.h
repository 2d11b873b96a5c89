// Bounded little-endian reading of a scene file held in memory. Every read is
// checked against a limit (the end of the chunk being handled); a read that
// does not fit ends the load through SceneRefused.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/bits.h"

// Thrown inside the loader when the file is refused; Load_3DS_Scene turns it
// into a null result and a reason.
struct SceneRefused {
  std::string reason;
};

struct ChunkHeader {
  uint16_t id = 0;
  uint32_t length = 0;
  std::size_t offset = 0; // file offset of the header
  std::size_t end() const { return offset + length; }
};

// "chunk 0x4120 at offset 1234"
inline std::string describe(const ChunkHeader &h) {
  char text[64];
  std::snprintf(text, sizeof text, "chunk 0x%04X at offset %zu", static_cast<unsigned>(h.id),
                h.offset);
  return text;
}

[[noreturn]] inline void refuse(const ChunkHeader &h, const std::string &why) {
  throw SceneRefused{describe(h) + ": " + why};
}

class ChunkReader {
public:
  explicit ChunkReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }
  void seek(std::size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }

  // The chunk whose data the next reads belong to; reads stop at its end.
  void enter(const ChunkHeader &h) {
    chunk_ = h;
    limit_ = h.end() < bytes_.size() ? h.end() : bytes_.size();
  }
  const ChunkHeader &chunk() const { return chunk_; }
  std::size_t remaining() const { return pos_ < limit_ ? limit_ - pos_ : 0; }
  bool fits(std::size_t n) const { return pos_ <= limit_ && n <= limit_ - pos_; }

  // Reads the header at the current position: its id, a length of at least 6
  // and an end within the file; anything else refuses the file.
  ChunkHeader header() {
    ChunkHeader h;
    h.offset = pos_;
    if (bytes_.size() - pos_ < 6) {
      h.id = bytes_.size() - pos_ >= 2 ? raw16(pos_) : 0;
      refuse(h, "the chunk header is cut short by the end of the file");
    }
    h.id = raw16(pos_);
    h.length = raw32(pos_ + 2);
    pos_ += 6;
    if (h.length < 6) refuse(h, "length " + std::to_string(h.length) + " is below 6");
    if (h.length > bytes_.size() - h.offset)
      refuse(h, "length " + std::to_string(h.length) + " runs past the end of the file (" +
                    std::to_string(bytes_.size()) + " bytes)");
    return h;
  }

  uint16_t u16() {
    need(2);
    const uint16_t v = raw16(pos_);
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    need(4);
    const uint32_t v = raw32(pos_);
    pos_ += 4;
    return v;
  }
  float f32() { return bits_as<float>(u32()); }
  // The next `n` bytes, which must lie within the chunk: a list of records
  // is checked once here and its values then read with the loads below.
  std::span<const uint8_t> take(std::size_t n) {
    need(n);
    const std::span<const uint8_t> taken = bytes_.subspan(pos_, n);
    pos_ += n;
    return taken;
  }

  // Little-endian values at `p`; on a little-endian machine one load each.
  static uint16_t load16(const uint8_t *p) {
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  static uint32_t load32(const uint8_t *p) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  static float load_f32(const uint8_t *p) { return bits_as<float>(load32(p)); }
  void skip(std::size_t n) {
    need(n);
    pos_ += n;
  }

  // A NUL-terminated string; the terminator must lie within the chunk.
  std::string str() {
    std::string s;
    while (pos_ < limit_) {
      const char c = static_cast<char>(bytes_[pos_++]);
      if (c == '\0') return s;
      s += c;
    }
    refuse(chunk_, "a string runs past the chunk's end");
  }

private:
  void need(std::size_t n) {
    if (!fits(n)) refuse(chunk_, "its data runs past the chunk's end");
  }
  uint16_t raw16(std::size_t at) const { return load16(bytes_.data() + at); }
  uint32_t raw32(std::size_t at) const { return load32(bytes_.data() + at); }

  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::size_t limit_ = 0;
  ChunkHeader chunk_;
};
