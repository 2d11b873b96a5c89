#include "import/palette_builder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "datagen/art/nearest.h"
#include "datagen/art/shading.h"
#include "datagen/gifwrite/gif_writer.h"

namespace import {
namespace {

using art::Rgb16;
using art::Rgb6;

constexpr int kFirstModelEntry = kWarmEntries;
constexpr int kColdFirst = 255 - kColdEntries;
constexpr int kModelEntries = kColdFirst - kFirstModelEntry;

Rgb16 widen8(Rgb8 c) {
  auto w = [](int v) { return (v * 1008 + 127) / 255; };
  return {w(c.r), w(c.g), w(c.b)};
}

Rgb6 to6(double r, double g, double b) {
  auto n = [](double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v * 63.0 / 255.0), 0L, 63L));
  };
  return {n(r), n(g), n(b)};
}

// Copies `count` entries sampled evenly along one of the show's ramps into
// `palette` from `first` upward, dark end first.
art::Ramp copy_show_ramp(art::Palette &palette, const art::Ramp &from, int first, int count) {
  for (int i = 0; i < count; ++i)
    palette[first + i] = art::show_palette()[from.at(i * 255 / (count - 1))];
  return {first, count, true};
}

// A hue and chroma feature that leaves brightness out, so that one ramp from
// dark to light holds the shades of one colour.
struct Feature {
  double a = 0, b = 0, c = 0;
};

Feature feature_of(const ColourHistogram::Bin &bin) {
  const double l = 0.299 * bin.r + 0.587 * bin.g + 0.114 * bin.b;
  const double k = 255.0 / (l + 48.0);
  return {(bin.r - l) * k, (bin.g - l) * k, (bin.b - l) * k};
}

double distance2(Feature x, Feature y) {
  return (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b) + (x.c - y.c) * (x.c - y.c);
}

struct Cluster {
  Feature centre;
  double weight = 0;
  std::vector<size_t> members;
};

size_t nearest_cluster(const std::vector<Cluster> &clusters, Feature f) {
  size_t best = 0;
  for (size_t k = 1; k < clusters.size(); ++k)
    if (distance2(f, clusters[k].centre) < distance2(f, clusters[best].centre)) best = k;
  return best;
}

// Weighted k-means over the bins' features, seeded by the heaviest bin and
// then by the bins that the centres so far explain worst.
std::vector<Cluster> cluster_hues(const std::vector<ColourHistogram::Bin> &bins) {
  std::vector<Feature> features;
  for (const auto &bin : bins)
    features.push_back(feature_of(bin));
  std::vector<Cluster> clusters;
  size_t heaviest = 0;
  for (size_t i = 1; i < bins.size(); ++i)
    if (bins[i].weight > bins[heaviest].weight) heaviest = i;
  clusters.push_back({features[heaviest], 0, {}});
  while (static_cast<int>(clusters.size()) < kMaxModelRamps) {
    double worst = 0;
    size_t pick = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
      const double d =
          distance2(features[i], clusters[nearest_cluster(clusters, features[i])].centre);
      if (d > 400 && d * bins[i].weight > worst) worst = d * bins[i].weight, pick = i;
    }
    if (worst <= 0) break;
    clusters.push_back({features[pick], 0, {}});
  }
  for (int round = 0; round < 8; ++round) {
    for (Cluster &c : clusters)
      c.members.clear(), c.weight = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
      Cluster &c = clusters[nearest_cluster(clusters, features[i])];
      c.members.push_back(i);
      c.weight += bins[i].weight;
    }
    for (Cluster &c : clusters) {
      if (c.weight <= 0) continue;
      Feature mean;
      for (size_t i : c.members) {
        const double w = bins[i].weight / c.weight;
        mean.a += features[i].a * w, mean.b += features[i].b * w, mean.c += features[i].c * w;
      }
      c.centre = mean;
    }
  }
  double total = 0;
  for (const Cluster &c : clusters)
    total += c.weight;
  // Hues that cover almost nothing get no ramp of their own.
  std::erase_if(clusters,
                [total](const Cluster &c) { return c.weight < total * 0.02 || c.members.empty(); });
  return clusters;
}

// The colour at weighted quantile `q` of the cluster's bins in order of
// brightness.
std::array<double, 3> colour_at_quantile(const std::vector<ColourHistogram::Bin> &bins,
                                         const std::vector<size_t> &sorted, double total,
                                         double q) {
  double seen = 0;
  for (size_t i : sorted) {
    seen += bins[i].weight;
    if (seen >= q * total) return {bins[i].r, bins[i].g, bins[i].b};
  }
  const auto &last = bins[sorted.back()];
  return {last.r, last.g, last.b};
}

// A ramp's colours from dark to light through the cluster's dark, middle and
// bright colours. Each component never falls along the ramp, so the average
// of two entries' indices lands on a colour between them.
std::vector<Rgb6> ramp_colours(const std::vector<ColourHistogram::Bin> &bins,
                               const Cluster &cluster, int count) {
  std::vector<size_t> sorted = cluster.members;
  auto lum = [&](size_t i) { return 0.299 * bins[i].r + 0.587 * bins[i].g + 0.114 * bins[i].b; };
  std::sort(sorted.begin(), sorted.end(), [&](size_t x, size_t y) { return lum(x) < lum(y); });
  const auto dark = colour_at_quantile(bins, sorted, cluster.weight, 0.05);
  const auto mid = colour_at_quantile(bins, sorted, cluster.weight, 0.5);
  const auto bright = colour_at_quantile(bins, sorted, cluster.weight, 0.95);
  std::array<std::array<double, 3>, 5> stops{};
  for (int k = 0; k < 3; ++k) {
    stops[0][k] = dark[k] * 0.3;
    stops[1][k] = dark[k];
    stops[2][k] = mid[k];
    stops[3][k] = bright[k];
    stops[4][k] = bright[k] + (255 - bright[k]) * 0.3;
  }
  for (size_t s = 1; s < stops.size(); ++s)
    for (int k = 0; k < 3; ++k)
      stops[s][k] = std::max(stops[s][k], stops[s - 1][k]);
  // The stops sit mostly by the colour distance between them, so that a
  // texture of nearly one colour does not spend half its ramp on that colour,
  // and partly at fixed places, so that every stretch keeps some entries.
  constexpr double fixed[5] = {0, 0.2, 0.5, 0.8, 1};
  double length[5] = {0, 0, 0, 0, 0};
  for (size_t s = 1; s < stops.size(); ++s) {
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
      d2 += (stops[s][k] - stops[s - 1][k]) * (stops[s][k] - stops[s - 1][k]);
    length[s] = length[s - 1] + std::sqrt(d2);
  }
  double at[5];
  for (int s = 0; s < 5; ++s)
    at[s] = length[4] > 0 ? 0.7 * length[s] / length[4] + 0.3 * fixed[s] : fixed[s];
  std::vector<Rgb6> out;
  for (int i = 0; i < count; ++i) {
    const double t = count > 1 ? double(i) / (count - 1) : 0.5;
    size_t s = 1;
    while (s < 4 && t > at[s])
      ++s;
    const double w = (t - at[s - 1]) / (at[s] - at[s - 1]);
    auto c = [&](int k) { return stops[s - 1][k] + (stops[s][k] - stops[s - 1][k]) * w; };
    out.push_back(to6(c(0), c(1), c(2)));
  }
  return out;
}

// Ramp lengths in proportion to the square root of the weight each covers,
// at least kMinRampEntries each, together `total`.
std::vector<int> ramp_lengths(const std::vector<Cluster> &clusters, int total) {
  std::vector<int> lengths(clusters.size(), kMinRampEntries);
  double sum = 0;
  for (const Cluster &c : clusters)
    sum += std::sqrt(c.weight);
  int left = total - kMinRampEntries * static_cast<int>(clusters.size());
  const int spare = left;
  for (size_t k = 0; k < clusters.size() && sum > 0; ++k) {
    const int extra = static_cast<int>(spare * std::sqrt(clusters[k].weight) / sum);
    lengths[k] += extra;
    left -= extra;
  }
  for (size_t k = 0; left > 0; k = (k + 1) % lengths.size(), --left)
    ++lengths[k];
  return lengths;
}

art::Match nearest_in(const art::Palette &palette, Rgb16 target, const art::Ramp &ramp) {
  art::Match best{ramp.first, INT32_MAX};
  for (int i = ramp.first; i < ramp.first + ramp.count; ++i) {
    const int d = art::colour_distance(target, art::widen16(palette[i]));
    if (d < best.distance) best = {i, d};
  }
  return best;
}

int nearest_entry(const art::Palette &palette, Rgb16 target) {
  return nearest_in(palette, target, {0, 255, true}).index;
}

} // namespace

void ColourHistogram::add(Rgb8 c, double weight) {
  if (!(weight > 0) || !std::isfinite(weight)) return;
  Bin &bin = bins_[(c.r >> 3) * 1024 + (c.g >> 3) * 32 + (c.b >> 3)];
  const double w = bin.weight + weight;
  bin.r += (c.r - bin.r) * weight / w;
  bin.g += (c.g - bin.g) * weight / w;
  bin.b += (c.b - bin.b) * weight / w;
  bin.weight = w;
}

void ColourHistogram::add_picture(const RgbImage &picture, double weight) {
  if (picture.pixels.empty()) return;
  const double each = weight / static_cast<double>(picture.pixels.size());
  for (const Rgb8 &c : picture.pixels)
    add(c, each);
}

std::vector<ColourHistogram::Bin> ColourHistogram::bins() const {
  std::vector<Bin> out;
  for (const Bin &b : bins_)
    if (b.weight > 0) out.push_back(b);
  return out;
}

PaletteLayout build_palette(const ColourHistogram &colours) {
  PaletteLayout layout;
  layout.warm = copy_show_ramp(layout.palette, art::kWarm, 0, kWarmEntries);
  layout.cold = copy_show_ramp(layout.palette, art::kCold, kColdFirst, kColdEntries);
  layout.fog =
      nearest_in(layout.palette, art::widen16(art::show_palette()[art::fog_index()]), layout.cold)
          .index;

  std::vector<ColourHistogram::Bin> bins = colours.bins();
  if (bins.empty()) bins.push_back({1, 160, 160, 160}); // nothing to go by: one grey ramp
  const std::vector<Cluster> clusters = cluster_hues(bins);
  const std::vector<int> lengths = ramp_lengths(clusters, kModelEntries);
  layout.ramps.push_back(layout.warm);
  // The ramps alternate direction from the cold ramp downward, so that
  // neighbours meet at similar brightness: the one below the cold ramp ends
  // in its dark end next to the cold ramp's navy.
  int end = kColdFirst;
  std::vector<art::Ramp> model;
  for (size_t k = 0; k < clusters.size(); ++k) {
    const int first = end - lengths[k];
    const bool ascending = k % 2 == 1;
    const art::Ramp ramp{first, lengths[k], ascending};
    const std::vector<Rgb6> shades = ramp_colours(bins, clusters[k], lengths[k]);
    for (int i = 0; i < ramp.count; ++i)
      layout.palette[ascending ? first + i : first + ramp.count - 1 - i] = shades[i];
    model.push_back(ramp);
    end = first;
  }
  std::reverse(model.begin(), model.end());
  layout.ramps.insert(layout.ramps.end(), model.begin(), model.end());
  layout.ramps.push_back(layout.cold);
  layout.model_ramps = static_cast<int>(model.size());
  layout.palette[art::kSnowIndex] = {0, 0, 0};
  return layout;
}

PaletteMapper::PaletteMapper(const PaletteLayout &layout) : layout_(layout) {}

uint8_t PaletteMapper::nearest(Rgb8 c) {
  int16_t &slot = cache_[(c.r >> 2) * 4096 + (c.g >> 2) * 64 + (c.b >> 2)];
  if (slot < 0) slot = static_cast<int16_t>(nearest_entry(layout_.palette, widen8(c)));
  return static_cast<uint8_t>(slot);
}

uint8_t PaletteMapper::nearest_in_model_ramps(Rgb8 c) {
  if (layout_.model_ramps <= 0) return nearest(c);
  int16_t &slot = model_cache_[(c.r >> 2) * 4096 + (c.g >> 2) * 64 + (c.b >> 2)];
  if (slot < 0) {
    art::Match best{0, INT32_MAX};
    for (const art::Ramp &r : layout_.ramps) {
      if (r.first == layout_.warm.first || r.first == layout_.cold.first) continue;
      const art::Match m = nearest_in(layout_.palette, widen8(c), r);
      if (m.distance < best.distance) best = m;
    }
    slot = static_cast<int16_t>(best.index);
  }
  return static_cast<uint8_t>(slot);
}

std::vector<uint8_t> PaletteMapper::map(const RgbImage &picture) {
  std::vector<uint8_t> out;
  out.reserve(picture.pixels.size());
  for (const Rgb8 &c : picture.pixels)
    out.push_back(nearest(c));
  return out;
}

RampWalk::RampWalk(const PaletteLayout &layout) {
  for (int i = 0; i < 256; ++i) {
    const art::Rgb6 c = layout.palette[i];
    luma_[i] = (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) * 255.0 / 63.0;
  }
  ramps_.reserve(layout.ramps.size());
  for (const art::Ramp &r : layout.ramps) {
    std::vector<int> entries(static_cast<size_t>(r.count));
    for (int i = 0; i < r.count; ++i)
      entries[i] = r.first + i;
    std::stable_sort(entries.begin(), entries.end(),
                     [&](int a, int b) { return luma_[a] < luma_[b]; });
    ramps_.push_back(std::move(entries));
  }
  ramp_of_.fill(-1);
  for (size_t k = 0; k < ramps_.size(); ++k)
    for (int i : ramps_[k])
      if (i >= 0 && i < 256) ramp_of_[i] = static_cast<int>(k);
}

uint8_t RampWalk::shade(uint8_t entry, double brightness) const {
  if (ramp_of_[entry] < 0 || !std::isfinite(brightness)) return entry;
  const std::vector<int> *ramp = &ramps_[ramp_of_[entry]];
  const auto above = std::lower_bound(ramp->begin(), ramp->end(), brightness,
                                      [&](int i, double b) { return luma_[i] < b; });
  if (above == ramp->begin()) return static_cast<uint8_t>(ramp->front());
  if (above == ramp->end()) return static_cast<uint8_t>(ramp->back());
  const int below = *(above - 1);
  return static_cast<uint8_t>(brightness - luma_[below] <= luma_[*above] - brightness ? below
                                                                                      : *above);
}

std::vector<uint8_t> show_to_layout(const PaletteLayout &layout) {
  std::vector<uint8_t> map(256, 255);
  for (int i = 0; i < 255; ++i)
    map[i] =
        static_cast<uint8_t>(nearest_entry(layout.palette, art::widen16(art::show_palette()[i])));
  return map;
}

namespace {

struct Shader {
  const PaletteLayout &layout;
  Rgb16 haze = art::widen16(layout.palette[layout.fog]);
  std::vector<std::array<int16_t, 256>> cache = std::vector<std::array<int16_t, 256>>(257);

  explicit Shader(const PaletteLayout &l) : layout(l) {
    for (auto &row : cache)
      row.fill(-1);
  }

  const art::Ramp &ramp_of(int v) const {
    for (const art::Ramp &r : layout.ramps)
      if (r.contains(v)) return r;
    return layout.cold;
  }
  bool gives_light(int v) const { return v == art::kSnowIndex || layout.warm.contains(v); }
  Rgb16 colour_of_column(int v) const {
    return v == art::kSnowIndex ? art::widen16(Rgb6{63, 63, 63}) : art::widen16(layout.palette[v]);
  }

  // As the show's table: the own ramp wins unless the cold ramp is clearly
  // nearer, by 1.5 times, or 4 times for the warm ramp's lights.
  int nearest_shade(Rgb16 target, int v) const {
    const art::Match haze_match = nearest_in(layout.palette, target, layout.cold);
    if (v == art::kSnowIndex || layout.cold.contains(v)) return haze_match.index;
    const art::Ramp &home = ramp_of(v);
    const art::Match own = nearest_in(layout.palette, target, home);
    const int64_t factor_eighths = home.first == layout.warm.first ? 32 : 12;
    const int64_t slack = 9 * 16 * 16;
    if (int64_t{own.distance} * 8 <= haze_match.distance * factor_eighths + slack * 8)
      return own.index;
    return haze_match.index;
  }

  int shade(int v, int half_depth) {
    int weight = art::fog_weight(half_depth);
    if (gives_light(v)) weight = weight * weight / 256;
    int16_t &slot = cache[weight][v];
    if (slot < 0) {
      const Rgb16 c = colour_of_column(v);
      auto m = [weight](int a, int b) { return (a * (256 - weight) + b * weight + 128) / 256; };
      slot =
          static_cast<int16_t>(nearest_shade({m(c.r, haze.r), m(c.g, haze.g), m(c.b, haze.b)}, v));
    }
    return slot;
  }
};

} // namespace

std::vector<uint8_t> make_shading_table_for(const PaletteLayout &layout) {
  constexpr int size = art::kShadingSize;
  Shader shader(layout);
  auto haze_distance = [&](int index) {
    return art::colour_distance(art::widen16(layout.palette[index]), shader.haze);
  };
  std::vector<uint8_t> table(size * size);
  for (int v = 0; v < 256; ++v) {
    int held = -1;
    for (int half_depth = 0; half_depth < 2 * size; ++half_depth) {
      int index = shader.shade(v, half_depth);
      if (held >= 0 && haze_distance(index) > haze_distance(held)) index = held;
      held = index;
      const int row = half_depth / 2, column = (half_depth % 2) * 256 + v;
      table[row * size + column] = static_cast<uint8_t>(index);
    }
  }
  std::fill_n(table.begin() + 511 * size, 256, static_cast<uint8_t>(layout.fog));
  std::fill_n(table.begin() + 255 * size + 256, 256, static_cast<uint8_t>(layout.fog));
  return table;
}

std::vector<uint8_t> make_colormap_for(const PaletteLayout &layout) {
  std::vector<uint8_t> map(256 * 256);
  for (int a = 0; a < 256; ++a)
    for (int b = a; b < 256; ++b) {
      const Rgb16 x = art::widen16(layout.palette[a]), y = art::widen16(layout.palette[b]);
      const uint8_t n = static_cast<uint8_t>(
          nearest_entry(layout.palette, {(x.r + y.r) / 2, (x.g + y.g) / 2, (x.b + y.b) / 2}));
      map[a * 256 + b] = map[b * 256 + a] = n;
    }
  return map;
}

std::vector<uint8_t> palette_rgb(const PaletteLayout &layout) {
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 256; ++i) {
    rgb[3 * i] = gifwrite::widen6(layout.palette[i].r);
    rgb[3 * i + 1] = gifwrite::widen6(layout.palette[i].g);
    rgb[3 * i + 2] = gifwrite::widen6(layout.palette[i].b);
  }
  return rgb;
}

} // namespace import
