#include "datagen/art/textures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "datagen/art/canvas.h"
#include "datagen/art/gif_file.h"
#include "datagen/art/noise.h"
#include "datagen/art/palette.h"

namespace art {
namespace {

constexpr int N = kTextureSize;

int clamp_level(int level) { return std::clamp(level, 0, 255); }

// Integer square root (floor) for distances.
int isqrt(int n) {
  int r = 0;
  while ((r + 1) * (r + 1) <= n)
    ++r;
  return r;
}

// Distance between two texels on a torus of 256 x 256 texels, so that radial
// shapes near an edge tile too.
int wrapped_delta(int a, int b) {
  const int d = std::abs(a - b) & 255;
  return std::min(d, 256 - d);
}

template <typename F> Canvas paint(F level_to_index) {
  Canvas t(N, N, 0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
      t.set(x, y, level_to_index(x, y));
  return t;
}

// Neutral crust for faces without a material: blue-grey, gently mottled.
Canvas default_texture() {
  return paint([](int x, int y) { return kCold.at(110 + layered_noise(x, y, 64, 11) * 50 / 255); });
}

// Bright centre, soft glow and a cross of four rays, in the warm ramp.
Canvas flare_texture() {
  return paint([](int x, int y) {
    const int dx = std::abs(x - 128), dy = std::abs(y - 128);
    const int r = isqrt(dx * dx + dy * dy);
    const int glow = r >= 128 ? 0 : (128 - r) * (128 - r) / 64; // 256 at the centre
    auto ray = [](int along, int across) {
      return across >= 8 || along >= 128 ? 0 : (8 - across) * (128 - along) / 4; // 256 peak
    };
    return kWarm.at(clamp_level(glow + ray(dx, dy) + ray(dy, dx)));
  });
}

// Night sky reflected: a pale horizon band across the middle rows, darkening
// up and down, with broad faint clouds.
Canvas reflection_texture() {
  return paint([](int x, int y) {
    const int from_horizon = std::abs(y - 128);
    const int base = 170 - from_horizon * 150 / 128;
    const int cloud = (value_noise(x, y, 64, 32, 21) - 128) * 30 / 128;
    return kCold.at(clamp_level(base + cloud));
  });
}

// Untrodden snow: broad drifts, blue hollows where the noise is low. The
// strips of trodden or frozen ground meet the snow around them with it.
int untrodden_level(int x, int y) { return 125 + layered_noise(x, y, 128, 31) * 85 / 255; }

Canvas snow_ground_texture() {
  return paint([](int x, int y) { return kCold.at(clamp_level(untrodden_level(x, y))); });
}

// Bark: dark vertical furrows between brown ridges, stretched up the trunk.
Canvas bark_texture() {
  return paint([](int x, int y) {
    const int ridges = value_noise(x, y, 16, 128, 41);
    const int detail = value_noise(x, y, 8, 32, 42);
    int level = 40 + (3 * ridges + detail) * 170 / (4 * 255);
    if (ridges < 90) level = level * 2 / 3; // furrow
    return kWood.at(clamp_level(level));
  });
}

// Pine: four layers of branches; each layer starts with snow (the pine ramp's
// frosted end) lying in scallops on its top edge and darkens towards its foot.
Canvas pine_texture() {
  return paint([](int x, int y) {
    const int in_layer = y & 63;
    const int layer = y >> 6;
    const int scallop = std::abs(((x + layer * 16) & 31) - 16); // 0..16, 32 texels a branch tip
    const int snow_depth = 4 + scallop / 3 + value_noise(x, y, 16, 64, 51) / 64;
    if (in_layer < snow_depth) return kPine.at(235 + (in_layer == 0 ? 20 : 0));
    const int shade = 210 - (in_layer - snow_depth) * 170 / 64;
    const int needles = (value_noise(x, y, 8, 16, 52) - 128) * 40 / 128;
    return kPine.at(clamp_level(shade + needles));
  });
}

// Planks: eight horizontal boards, grain along u, dark seams, staggered joints.
Canvas planks_texture() {
  return paint([](int x, int y) {
    const int board = y >> 5;
    const int in_board = y & 31;
    const int joint_x = (board * 96 + 40) & 127; // each board has joints every 128 texels
    const int segment = ((x - joint_x) & 255) >> 7;
    if (in_board < 2 || ((x - joint_x) & 127) < 2) return kWood.at(25);
    const int tone = 110 + static_cast<int>(hash3(board, segment, 61) % 70);
    const int grain = (value_noise(x, y, 64, 4, 62) - 128) * 45 / 128;
    const int edge = in_board < 5 ? 25 : (in_board > 28 ? -25 : 0); // lit top, shaded foot
    return kWood.at(clamp_level(tone + grain + edge));
  });
}

// Brick: eight courses of 64 x 32 bricks, every other course shifted half a
// brick, with pale mortar from the brick ramp's light end.
Canvas brick_texture() {
  return paint([](int x, int y) {
    const int course = y >> 5;
    const int shifted = x + (course & 1) * 32;
    const int brick = (shifted & 255) >> 6;
    if ((y & 31) < 3 || (shifted & 63) < 3) return kBrick.at(240);
    const int tone = 70 + static_cast<int>(hash3(brick, course, 71) % 80);
    const int speckle = (value_noise(x, y, 16, 16, 72) - 128) * 30 / 128;
    return kBrick.at(clamp_level(tone + speckle));
  });
}

// Stone: four courses of large grey blocks with dark joints and bevelled
// edges (lit above and left, shaded below and right).
Canvas stone_texture() {
  // Block joints of each course, in texels; every course spans 256.
  static constexpr int kJoints[4][4] = {
      {0, 96, 160, 256}, {48, 112, 208, 304}, {16, 128, 192, 272}, {64, 144, 224, 320}};
  return paint([](int x, int y) {
    const int course = y >> 6, in_course = y & 63;
    int left = 0, right = 0, block = 0;
    for (int j = 0; j < 3; ++j) {
      const int a = kJoints[course][j], b = kJoints[course][j + 1];
      const int xx = x < a ? x + 256 : x;
      if (xx >= a && xx < b) {
        left = xx - a;
        right = b - 1 - xx;
        block = j;
      }
    }
    if (in_course < 3 || left < 3) return kCold.at(14);
    const int tone = 60 + static_cast<int>(hash3(block, course, 81) % 40);
    const int grain = (layered_noise(x, y, 32, 82) - 128) * 35 / 128;
    int bevel = 0;
    if (in_course < 8 || left < 8)
      bevel = 25;
    else if (in_course > 57 || right < 6)
      bevel = -20;
    return kCold.at(clamp_level(tone + grain + bevel));
  });
}

// Roof snow: bright lumps with faint drift lines along u.
Canvas roof_snow_texture() {
  return paint([](int x, int y) {
    const int lumps = layered_noise(x, y, 64, 91);
    const int drift = (value_noise(x, y, 128, 16, 92) - 128) * 20 / 128;
    return kCold.at(clamp_level(160 + lumps * 60 / 255 + drift));
  });
}

// A lit window filling the texture: wooden frame and cross, four warm panes
// brightest towards the window's middle.
Canvas window_texture() {
  return paint([](int x, int y) {
    const bool frame = x < 24 || x >= 232 || y < 24 || y >= 232;
    const bool cross = std::abs(x - 128) < 7 || std::abs(y - 128) < 7;
    if (frame || cross) {
      const int grain = (value_noise(x, y, frame && (y < 24 || y >= 232) ? 64 : 4,
                                     frame && (y < 24 || y >= 232) ? 4 : 64, 101) -
                         128) *
                        40 / 128;
      const int edge = (x == 24 || x == 231 || y == 24 || y == 231) ? -50 : 0;
      return kWood.at(clamp_level(120 + grain + edge));
    }
    const int dx = x - 128, dy = y - 128;
    const int r = isqrt(dx * dx + dy * dy); // 0 .. ~147
    const int glow = 255 - r * 110 / 147;
    const int curtain = (value_noise(x, y, 32, 256, 102) - 128) * 20 / 128;
    return kWarm.at(clamp_level(glow + curtain));
  });
}

bool in_disc(int x, int y, int cx, int cy, int r) {
  const int dx = wrapped_delta(x, cx), dy = wrapped_delta(y, cy);
  return dx * dx + dy * dy <= r * r;
}

// Snowman: packed snow, coal buttons down the middle of the lower half, coal
// eyes and an orange nose in the upper half.
Canvas snowman_texture() {
  return paint([](int x, int y) {
    for (int button_y : {150, 185, 220})
      if (in_disc(x, y, 128, button_y, 10))
        return kCold.at(in_disc(x, y, 125, button_y - 3, 3) ? 90 : 10);
    if (in_disc(x, y, 104, 52, 9) || in_disc(x, y, 152, 52, 9)) return kCold.at(10);
    // The nose: a wedge pointing right from the middle, 40 texels long.
    const int along = x - 128, across = std::abs(y - 76);
    if (along >= 0 && along < 40 && across * 40 < (40 - along) * 8)
      return kWarm.at(along < 4 ? 90 : 140 - along);
    const int n = layered_noise(x, y, 64, 111);
    return kCold.at(clamp_level(170 + n * 55 / 255));
  });
}

// Street lamp glass: a round warm glow fading into a dark surround.
Canvas lamp_glow_texture() {
  return paint([](int x, int y) {
    const int dx = x - 128, dy = y - 128;
    const int r = isqrt(dx * dx + dy * dy);
    if (r < 28) return kWarm.at(255);
    if (r >= 124) return kWarm.at(0);
    const int t = 124 - r; // 0..96
    return kWarm.at(t * t * 255 / (96 * 96));
  });
}

// Fence: weathered vertical boards with dark gaps and snow on their tops.
Canvas fence_texture() {
  return paint([](int x, int y) {
    const int board = x >> 5, in_board = x & 31;
    const int snow =
        10 + static_cast<int>(hash3(board, 0, 121) % 8) + value_noise(x, 0, 8, 256, 122) / 64;
    if (y < snow) return kCold.at(clamp_level(215 + (snow - y) * 3));
    if (in_board < 4) return kWood.at(15);
    const int tone = 70 + static_cast<int>(hash3(board, 1, 123) % 50);
    const int grain = (value_noise(x, y, 4, 64, 124) - 128) * 35 / 128;
    return kWood.at(clamp_level(tone + grain));
  });
}

// How much of a strip's middle (256) rather than its untrodden edge (0) a
// row shows: full within `half` rows of the middle, fading over `fade` rows.
int strip_weight(int y, int half, int fade) {
  const int across = std::abs(y - 128);
  const int t = std::clamp((half + fade - across) * 256 / fade, 0, 256);
  return t * t * (768 - 2 * t) / 65536;
}

// A print pressed into the snow: an ellipse `rx` x `ry` texels around (cx,
// cy), wrapping at 256 along u. Returns the depth 0 (outside) to 256 (its
// middle).
int print_depth(int x, int y, int cx, int cy, int rx, int ry) {
  const int dx = wrapped_delta(x, cx), dy = y - cy;
  const int r2 = dx * dx * 256 / (rx * rx) + dy * dy * 256 / (ry * ry); // 256 on the rim
  return r2 >= 256 ? 0 : 256 - r2 / 2;
}

// A boot print every 32 texels along u, left and right of row `middle`
// in turn; the deepest print at (x, y), 0..256.
int boot_prints(int x, int y, int middle, uint32_t seed) {
  int deepest = 0;
  for (int k = 0; k < 8; ++k) {
    const int jitter = static_cast<int>(hash3(static_cast<uint32_t>(k), 0, seed) % 7) - 3;
    const int cy = middle + (k % 2 ? 6 : -6) + jitter;
    deepest = std::max(deepest, print_depth(x, y, k * 32 + 8, cy, 6, 4));
  }
  return deepest;
}

// A groove along u at row `at`, `half` rows either side: its depth at row y,
// 0..256.
int groove_depth(int y, int at, int half) {
  const int d = std::abs(y - at);
  return d > half ? 0 : 256 - d * 128 / (half + 1);
}

// Street: trodden snow streaked along u, two runner grooves near the middle
// rows with boot prints either side, blending into untrodden snow at the top
// and bottom rows so that the street's edges meet the ground texture softly.
Canvas street_texture() {
  return paint([](int x, int y) {
    int trodden = 116 + value_noise(x, y, 64, 4, 141) * 36 / 255 +
                  (value_noise(x, y, 16, 16, 142) - 128) * 12 / 128;
    for (int groove : {117, 139}) {
      const int d = std::abs(y - groove);
      if (d < 6) trodden -= (6 - d) * (6 - d) * 34 / 36;
      if (y == groove - 6) trodden += 30; // the groove's lit rim
    }
    // People walk along both sides of the runners.
    trodden -= boot_prints(x, y, 96, 143) * 65 / 256;
    trodden -= boot_prints(x, y, 162, 144) * 65 / 256;
    const int weight = strip_weight(y, 70, 48);
    return kCold.at(clamp_level((untrodden_level(x, y) * (256 - weight) + trodden * weight) / 256));
  });
}

// Ice: light grey with pale streaks, patches of swept snow, skaters' arcs and
// dark cracks that wander across it. Dark ice would read as open water.
Canvas ice_texture() {
  std::vector<int> level(N * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      int l = 118 + layered_noise(x, y, 64, 151) * 28 / 255 +
              (value_noise(x, y, 128, 8, 152) - 128) * 24 / 128;
      const int swept = std::clamp((layered_noise(x, y, 64, 153) - 165) * 5, 0, 256);
      l += (215 - l) * swept / 256;
      level[y * N + x] = l;
    }
  // Skaters' marks: long shallow arcs scratched pale-grey into the ice.
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t h = hash3(k, 5, 156);
    const int cx = static_cast<int>(h & 255), cy = static_cast<int>((h >> 8) & 255);
    const int radius = 70 + static_cast<int>((h >> 16) % 60);
    const int quarter = static_cast<int>((h >> 24) % 4); // which quarter of the circle
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        int dx = (x - cx) & 255, dy = (y - cy) & 255;
        dx = dx > 127 ? dx - 256 : dx;
        dy = dy > 127 ? dy - 256 : dy;
        if ((dx >= 0) != (quarter & 1) || (dy >= 0) != ((quarter >> 1) & 1)) continue;
        if (std::abs(isqrt(dx * dx + dy * dy) - radius) == 0) {
          int &l = level[y * N + x];
          l = std::min(l, 100);
        }
      }
  }
  // Cracks: random walks that darken a soft line three texels wide.
  for (uint32_t c = 0; c < 12; ++c) {
    const uint32_t h = hash3(c, 3, 154);
    int x = static_cast<int>(h & 255) * 16, y = static_cast<int>((h >> 8) & 255) * 16;
    int heading = static_cast<int>((h >> 16) & 255); // 256 steps a turn
    const int steps = 50 + static_cast<int>((h >> 24) % 70);
    for (int s = 0; s < steps; ++s) {
      const int turn = static_cast<int>(hash3(c, s, 155) % 33) - 16;
      heading = (heading + turn / 4) & 255;
      // Direction in sixteenths of a texel: eight compass steps, blended.
      static constexpr int kDx[8] = {16, 11, 0, -11, -16, -11, 0, 11};
      static constexpr int kDy[8] = {0, 11, 16, 11, 0, -11, -16, -11};
      x += kDx[(heading + 16) / 32 % 8];
      y += kDy[(heading + 16) / 32 % 8];
      const int px = x >> 4, py = y >> 4;
      for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox) {
          int &l = level[((py + oy) & 255) * N + ((px + ox) & 255)];
          const int dark = ox == 0 && oy == 0 ? 72 : 100;
          l = std::min(l, dark);
        }
    }
  }
  Canvas t(N, N, 0);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
      t.set(x, y, kCold.at(clamp_level(level[y * N + x])));
  return t;
}

// A farm lane: cart ruts cut deep with lit rims, hoof prints between them,
// boot prints beside them; the edges are untrodden snow like the street's.
Canvas lane_texture() {
  return paint([](int x, int y) {
    int trodden = 120 + value_noise(x, y, 64, 4, 161) * 40 / 255 +
                  (value_noise(x, y, 16, 16, 162) - 128) * 16 / 128;
    for (int rut : {100, 156}) {
      if (y == rut - 5) trodden = 205; // the rim the moon lights
      trodden -= groove_depth(y, rut, 3) * 70 / 256;
    }
    // Hoof prints in the middle, every 32 texels, a little wobbly.
    for (int k = 0; k < 8; ++k) {
      const int cy = 128 + static_cast<int>(hash3(static_cast<uint32_t>(k), 1, 163) % 9) - 4;
      trodden -= print_depth(x, y, k * 32 + 20, cy, 5, 5) * 50 / 256;
    }
    trodden -= boot_prints(x, y, 76, 164) * 55 / 256;
    trodden -= boot_prints(x, y, 182, 165) * 55 / 256;
    const int weight = strip_weight(y, 74, 36);
    return kCold.at(clamp_level((untrodden_level(x, y) * (256 - weight) + trodden * weight) / 256));
  });
}

// Tracks over a field: two ski tracks (grooves with a lit rim) beside a path
// of boot prints, all in untrodden snow that the strip's edges continue.
Canvas tracks_texture() {
  return paint([](int x, int y) {
    int level = untrodden_level(x, y);
    const int wander = (value_noise(x, 0, 64, 256, 171) - 128) * 6 / 128; // the skier sways
    for (int track : {96, 112}) {
      if (y == track + wander - 3) level = std::max(level, 226);
      level -= groove_depth(y, track + wander, 2) * 80 / 256;
    }
    level -= boot_prints(x, y, 150, 172) * 85 / 256;
    return kCold.at(clamp_level(level));
  });
}

// A frozen stream: dark ice streaked along the flow with patches of swept
// snow, between wobbly snowy banks where dark stones poke through.
Canvas stream_texture() {
  return paint([](int x, int y) {
    const int bank = 44 + (value_noise(x, 0, 32, 256, 181) - 128) * 12 / 128; // half width
    const int across = std::abs(y - 128);
    // Stones along both banks: a dark face under a cap of snow.
    for (int k = 0; k < 12; ++k) {
      const uint32_t h = hash3(static_cast<uint32_t>(k), 2, 182);
      const int cx = static_cast<int>(h & 255);
      const int cy = 128 + (k % 2 ? 1 : -1) * (bank + static_cast<int>((h >> 8) % 9) - 2);
      const int r = 4 + static_cast<int>((h >> 16) % 5);
      const int depth = print_depth(x, y, cx, cy, r + 2, r);
      if (depth > 0) return kCold.at(y < cy - r / 2 ? 215 : 30 + depth / 16);
    }
    if (across > bank) {
      const int drift = std::clamp((across - bank) * 20, 0, 60);
      return kCold.at(clamp_level(untrodden_level(x, y) - 60 + drift));
    }
    int ice = 62 + value_noise(x, y, 64, 8, 183) * 40 / 255 +
              (value_noise(x, y, 128, 4, 184) - 128) * 20 / 128;
    const int swept = std::clamp((layered_noise(x, y, 32, 185) - 170) * 6, 0, 256);
    ice += (200 - ice) * swept / 256;
    return kCold.at(clamp_level(ice));
  });
}

struct Maker {
  std::string_view file;
  Canvas (*make)();
};

constexpr Maker kMakers[] = {
    {kTexDefault, default_texture},
    {kTexFlare, flare_texture},
    {kTexReflection, reflection_texture},
    {kTexSnowGround, snow_ground_texture},
    {kTexBark, bark_texture},
    {kTexPine, pine_texture},
    {kTexPlanks, planks_texture},
    {kTexBrick, brick_texture},
    {kTexStone, stone_texture},
    {kTexRoofSnow, roof_snow_texture},
    {kTexWindow, window_texture},
    {kTexSnowman, snowman_texture},
    {kTexLampGlow, lamp_glow_texture},
    {kTexFence, fence_texture},
    {kTexStreet, street_texture},
    {kTexIce, ice_texture},
    {kTexLane, lane_texture},
    {kTexTracks, tracks_texture},
    {kTexStream, stream_texture},
};

} // namespace

std::vector<uint8_t> make_texture_pixels(std::string_view file) {
  for (const Maker &m : kMakers)
    if (m.file == file) return m.make().pixels;
  return {};
}

std::vector<uint8_t> make_texture_gif(std::string_view file) {
  const std::vector<uint8_t> pixels = make_texture_pixels(file);
  if (pixels.empty()) return {};
  return gif_in_show_palette(kTextureSize, kTextureSize, pixels);
}

} // namespace art
