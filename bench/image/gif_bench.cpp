// Decoding speed of the GIF decoder on texture-sized images (256 x 256, as the
// material loader decodes them), written by giflib into memory.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/gif.h"

namespace {

// The giflib write callback: EGifOpen stores &file as UserData, and each write appends `count`
// bytes to that vector and returns `count`, reporting every byte as written.
int append(GifFileType *gif, const GifByteType *bytes, int count) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// A 256 x 256, 256-colour picture: smooth ramps with some noise, like a texture.
std::vector<uint8_t> texture_gif(bool noisy) {
  std::vector<uint8_t> file;
  int error = 0;
  GifFileType *gif = EGifOpen(&file, append, &error);
  std::array<GifColorType, 256> colors{};
  for (int i = 0; i < 256; ++i)
    colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                             static_cast<GifByteType>(i / 2)};
  ColorMapObject *map = GifMakeMapObject(256, colors.data());
  EGifPutScreenDesc(gif, 256, 256, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, 256, 256, false, nullptr);
  // Fixed seed, so every run encodes the same file and timings compare.
  uint32_t state = 1;
  std::array<GifPixelType, 256> line{};
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // A linear congruential step that wraps modulo 2^32 through uint32_t.
      state = state * 1103515245u + 12345u;
      // Bits from 16 up, taken modulo 9, give 0 to 8; subtracting 4 gives noise from -4 to 4.
      const int noise = noisy ? static_cast<int>((state >> 16) % 9) - 4 : 0;
      // For example, x = 10 and y = 9 without noise give 5 + 3 = 8; at (0, 0) with noise -4, the
      // mask wraps the value to 252.
      line[x] = static_cast<GifPixelType>((x / 2 + y / 3 + noise) & 0xFF);
    }
    EGifPutLine(gif, line.data(), 256);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return file;
}

void decode_texture(benchmark::State &state) {
  // Argument 1 selects the noisy picture; the file is built once, outside the timed loop.
  std::vector<uint8_t> file = texture_gif(state.range(0) != 0);
  std::vector<uint8_t> pixels(65536);
  std::array<uint8_t, 768> palette{};
  for (auto _ : state) {
    // A fresh stream over the same bytes each iteration, so every decode starts at the file's
    // beginning; opening and closing are timed too.
    std::FILE *f = fmemopen(file.data(), file.size(), "rb");
    benchmark::DoNotOptimize(decode(f, pixels, palette));
    std::fclose(f);
    benchmark::DoNotOptimize(pixels.data());
  }
  // The throughput counts 65,536 decoded pixels per iteration, not file bytes; the file size goes
  // into its own counter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

} // namespace

BENCHMARK(decode_texture)->Arg(0)->Arg(1)->ArgName("noisy");
