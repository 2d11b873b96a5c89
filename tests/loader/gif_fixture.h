// GIF pictures for texture fixtures, written with giflib.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes a width x height GIF whose pixel (x, y) is (x + 3 y) mod 256 and
// whose palette entry i is (i, 255 - i, 4 i) in 8-bit components.
inline void write_gif(const std::string &path, int width, int height) {
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                             static_cast<GifByteType>(4 * i)};
  ColorMapObject *map = GifMakeMapObject(256, colors);
  int err = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[x] = static_cast<GifPixelType>((x + 3 * y) & 255);
    ASSERT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  GifFreeMapObject(map);
}
