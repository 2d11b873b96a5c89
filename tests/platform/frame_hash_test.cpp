// The frame hash the program writes (--frame-hashes) and the page reports:
// FNV-1a as its authors publish it, over the frame's indices and then the
// palette the screen shows.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/frame_hash.h"

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// The published 32-bit FNV-1a test vectors.
TEST(FrameHash, Fnv1aGivesThePublishedValues) {
  const struct {
    std::string_view text;
    uint32_t hash;
  } cases[] = {{"", 0x811c9dc5u}, {"a", 0xe40c292cu}, {"foobar", 0xbf9cf968u}};
  for (const auto &c : cases)
    EXPECT_EQ(fnv1a(bytes_of(c.text)), c.hash) << c.text;
  // Continuing from a hash is hashing the concatenation.
  EXPECT_EQ(fnv1a(bytes_of("bar"), fnv1a(bytes_of("foo"))), 0xbf9cf968u);
}

// The indices first, then the palette, as one run of bytes; the last
// palette byte and a pixel's index both count.
TEST(FrameHash, HashesTheIndicesThenThePalette) {
  std::vector<uint8_t> frame(kScreenPixels), palette(kPaletteBytes);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<uint8_t>(i % 64);
  std::vector<uint8_t> both = frame;
  both.insert(both.end(), palette.begin(), palette.end());
  const auto hash = [&] {
    return frame_hash(std::span<const uint8_t, kScreenPixels>(frame),
                      std::span<const uint8_t, kPaletteBytes>(palette));
  };
  const uint32_t original = hash();
  EXPECT_EQ(original, fnv1a(both));
  frame[12345] ^= 1;
  EXPECT_NE(hash(), original);
  frame[12345] ^= 1;
  palette[767] ^= 1;
  EXPECT_NE(hash(), original);
}

} // namespace
