// Test pictures written with giflib, the reference writer.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Writes a width x height GIF with a 256-entry global colour table: pixel
// (x, y) is pixel(x, y), palette entry i is rgb(i) (a GifColorType).
template <typename Pixel, typename Rgb>
void write_gif(const std::string &path, int width, int height, Pixel pixel, Rgb rgb) {
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = rgb(i);
  ColorMapObject *map = GifMakeMapObject(256, colors);
  int err = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  std::vector<GifPixelType> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[x] = static_cast<GifPixelType>(pixel(x, y));
    ASSERT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &err), GIF_OK);
  GifFreeMapObject(map);
}
