#include "show/pictures.h"

#include "core/random.h"
#include "raster/raster.h"
#include "scene/view.h"

const std::array<PictureTiming, kPictures> kuvajuttu = {{
    {50, 70, 3, 3}, // "code.gif"
    {60, 60, 3, 3}, // "gfx.gif"
    {50, 60, 3, 3}, // "tune.gif"
}};

std::array<ImagePart, kPictureBytes> imagepart;
int32_t imagepartcount;
int32_t alivecount;

namespace {

// The picture's top-left corner on the screen, (40, 50), in fixed point.
constexpr int32_t kLeft = 40 * 256;
constexpr int32_t kTop = 50 * 256;

} // namespace

void start_picture(int p, std::span<const uint8_t, kPictureBytes> pixels) {
  const PictureTiming &timing = kuvajuttu[p];
  const uint8_t background = pixels[0];
  int32_t n = 0;
  for (int r = 0; r < kPictureHeight; ++r) {
    for (int j = 0; j < kPictureWidth; ++j) {
      const uint8_t v = pixels[r * kPictureWidth + j];
      if (v == background) continue;
      ImagePart &part = imagepart[n++];
      part.age = 0;
      part.lifetime = random_below(timing.range) + timing.base;
      part.x = random_below(kPictureWidth) * 256 + kLeft;
      part.y = random_below(kPictureHeight) * 256 + kTop;
      part.tx = j * 256 + kLeft;
      part.ty = r * 256 + kTop;
      part.colour = v;
    }
  }
  imagepartcount = n;
  alivecount = n;
}

// Positions never leave the picture's rectangle: a step covers an eighth of
// the distance to the target plus less than half a pixel of jitter, so the
// plot needs no bounds test.
void move_picture_parts(const PictureTiming &timing) {
  for (int32_t i = 0; i < imagepartcount; ++i) {
    ImagePart &part = imagepart[i];
    ++part.age;
    if (part.age < part.lifetime) {
      // The shift is arithmetic: a negative distance rounds toward minus
      // infinity. The x jitter is drawn first.
      const int32_t dx = (random_below(128) + part.tx - part.x) >> timing.xshift;
      const int32_t dy = (random_below(128) + part.ty - part.y) >> timing.yshift;
      part.x += dx;
      part.y += dy;
      dblbuf[(part.y / 256) * (maxx + 1) + part.x / 256] = static_cast<uint8_t>(part.colour);
    } else if (part.lifetime != 0) {
      part.lifetime = 0;
      --alivecount;
    }
  }
}
