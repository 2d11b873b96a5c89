/*
 * Builds a 256-entry palette of 6-bit colours: the show's warm ramp opens it, its cold ramp ends
 * at 254, and ramps fitted to the model's colours fill the gap. ColourHistogram gathers
 * area-weighted colours; ramp_sources turns textures and colour-only hues into sources, merged
 * down to kMaxModelRamps and split by hue where spare ramps allow; build_palette sizes and fills
 * the ramps. PaletteMapper, which keeps a reference to the layout and so must not outlive it, and
 * RampWalk look entries up in the finished layout, from which the shading table, colormap and GIF
 * colour table are also derived.
 */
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

// The warm ramp takes entries 0..11 and the cold ramp 191..254 (64 entries ending at 254), which
// leaves the 179 entries from 12 to 190 for the model's ramps.
constexpr int kFirstModelEntry = kWarmEntries;
constexpr int kColdFirst = 255 - kColdEntries;
constexpr int kModelEntries = kColdFirst - kFirstModelEntry;

// Scales an 8-bit component onto 0..1008 with rounding: 255 becomes 1008 and 128 becomes 506.
Rgb16 widen8(Rgb8 c) {
  auto w = [](int v) { return (v * 1008 + 127) / 255; };
  return {w(c.r), w(c.g), w(c.b)};
}

// Rounds components on the 8-bit scale, which may be fractional or out of range, to 6-bit 0..63:
// 255 gives 63, 130 gives 32, and negatives clamp to 0.
Rgb6 to6(double r, double g, double b) {
  auto n = [](double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v * 63.0 / 255.0), 0L, 63L));
  };
  return {n(r), n(g), n(b)};
}

// Copies `count` entries sampled evenly along one of the show's ramps into
// `palette` from `first` upward, dark end first.
art::Ramp copy_show_ramp(art::Palette &palette, const art::Ramp &from, int first, int count) {
  // Positions 0..255 are spread over `count` entries, so count must be at least 2; for 12 entries,
  // i = 1 asks the ramp for position 23 and i = 11 for position 255.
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
  // Luma is taken out of each channel and the remaining chroma is scaled by 255/(l + 48), so
  // shades of one colour land near each other: any grey maps to (0, 0, 0), and pure red (l 76.2, k
  // 2.05) maps to about (367, -156, -156).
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

// Ties keep the lower index, and the list must hold at least one cluster.
size_t nearest_cluster(const std::vector<Cluster> &clusters, Feature f) {
  size_t best = 0;
  for (size_t k = 1; k < clusters.size(); ++k)
    if (distance2(f, clusters[k].centre) < distance2(f, clusters[best].centre)) best = k;
  return best;
}

// How far apart hues must lie to be told apart, at most how many, and the
// least share of the weight a hue needs for a ramp of its own.
struct HueSplit {
  int most;
  double apart2;
  double least_share;
};
// apart2 is a squared feature distance. Colour-only hues must lie 20 apart (400) and hold 2 % of
// the weight; a texture splits into at most 3 hues that lie 50 apart (2500) and hold 5 % each.
constexpr HueSplit kColourHues{kMaxModelRamps, 400, 0.02};
constexpr HueSplit kTextureHues{3, 2500, 0.05};

// Weighted k-means over the bins' features, seeded by the heaviest bin and
// then by the bins that the centres so far explain worst.
std::vector<Cluster> cluster_hues(const std::vector<ColourHistogram::Bin> &bins, HueSplit split) {
  std::vector<Feature> features;
  for (const auto &bin : bins)
    features.push_back(feature_of(bin));
  std::vector<Cluster> clusters;
  // At least one bin is needed, because the heaviest bin seeds the first centre.
  size_t heaviest = 0;
  for (size_t i = 1; i < bins.size(); ++i)
    if (bins[i].weight > bins[heaviest].weight) heaviest = i;
  clusters.push_back({features[heaviest], 0, {}});
  // Each new centre is the bin with the largest distance times weight among the bins lying farther
  // than apart2 from their nearest centre. When no bin is that far, worst stays 0, and fewer than
  // split.most centres are used.
  while (static_cast<int>(clusters.size()) < split.most) {
    double worst = 0;
    size_t pick = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
      const double d =
          distance2(features[i], clusters[nearest_cluster(clusters, features[i])].centre);
      if (d > split.apart2 && d * bins[i].weight > worst) worst = d * bins[i].weight, pick = i;
    }
    if (worst <= 0) break;
    clusters.push_back({features[pick], 0, {}});
  }
  // Eight fixed rounds of assignment and re-centring, with no test for convergence.
  for (int round = 0; round < 8; ++round) {
    for (Cluster &c : clusters)
      c.members.clear(), c.weight = 0;
    for (size_t i = 0; i < bins.size(); ++i) {
      Cluster &c = clusters[nearest_cluster(clusters, features[i])];
      c.members.push_back(i);
      c.weight += bins[i].weight;
    }
    for (Cluster &c : clusters) {
      // A cluster that drew no members keeps its old centre; the erase below drops it.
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
  std::erase_if(clusters, [&](const Cluster &c) {
    return c.weight < total * split.least_share || c.members.empty();
  });
  return clusters;
}

using Point = std::array<double, 3>; // 8-bit red, green, blue

double luma(const ColourHistogram::Bin &bin) {
  return 0.299 * bin.r + 0.587 * bin.g + 0.114 * bin.b;
}

// Distance as the palette's nearest-entry search weighs it.
double weighted_distance(const Point &a, const Point &b) {
  const double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

// The non-decreasing sequence nearest `values` in the weighted least-squares
// sense (pool adjacent violators).
std::vector<double> never_falling(const std::vector<double> &values,
                                  const std::vector<double> &weights) {
  struct Block {
    double sum = 0, weight = 0;
    size_t count = 0;
    double mean() const { return sum / weight; }
  };
  std::vector<Block> blocks;
  // Each value starts a block of its own. While the previous block's mean is not below the new
  // one, the two merge into their weighted mean: values 10, 30, 20 with equal weights give 10, 25,
  // 25. The weights must be positive, as bin weights are, since mean() divides by them.
  for (size_t i = 0; i < values.size(); ++i) {
    blocks.push_back({values[i] * weights[i], weights[i], 1});
    while (blocks.size() > 1 && blocks[blocks.size() - 2].mean() >= blocks.back().mean()) {
      const Block last = blocks.back();
      blocks.pop_back();
      blocks.back().sum += last.sum, blocks.back().weight += last.weight;
      blocks.back().count += last.count;
    }
  }
  std::vector<double> out;
  for (const Block &b : blocks)
    out.insert(out.end(), b.count, b.mean());
  return out;
}

constexpr RampReach kColourReach{0.7, 0.3};

// The ramp's path through colour space: the bins in order of brightness,
// each component fitted to never fall, from the colour at 2 % of the weight
// to the one at 98 %, reaching on past both ends by `reach`.
std::vector<Point> ramp_path(std::vector<ColourHistogram::Bin> bins, RampReach reach) {
  // A stable sort keeps bins of equal luma in histogram order; each channel is then fitted against
  // this one order, so the three stay aligned index by index.
  std::stable_sort(bins.begin(), bins.end(),
                   [](const auto &x, const auto &y) { return luma(x) < luma(y); });
  std::vector<double> weights, channel[3];
  double total = 0;
  for (const auto &bin : bins) {
    weights.push_back(bin.weight);
    channel[0].push_back(bin.r), channel[1].push_back(bin.g), channel[2].push_back(bin.b);
    total += bin.weight;
  }
  for (auto &c : channel)
    c = never_falling(c, weights);
  // The fitted colours at a few quantiles of the weight: straight stretches
  // between them, so that the components change together, as shading does,
  // rather than one after another.
  std::vector<Point> path;
  double seen = 0;
  size_t next = 0;
  constexpr double kStops[] = {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98};
  // A bin is emitted at most once, the first time the running weight reaches the next stop, and
  // the while skips every stop it covers. With two bins of weight 0.5 each, the first covers the
  // stops up to 0.5 and the second covers the rest, so the path has two points.
  for (size_t i = 0; i < bins.size() && next < std::size(kStops); ++i) {
    seen += weights[i];
    if (seen < total * kStops[next]) continue;
    path.push_back({channel[0][i], channel[1][i], channel[2][i]});
    while (next < std::size(kStops) && seen >= total * kStops[next])
      ++next;
  }
  if (path.empty()) path.push_back({channel[0].back(), channel[1].back(), channel[2].back()});
  // The ends are pushed outward: with the texture reach, a dark end of (100, 80, 60) becomes (65,
  // 52, 39), and a bright component of 200 moves 15 % of the way to 255, giving 208.25.
  Point dark = path.front(), bright = path.back();
  for (int k = 0; k < 3; ++k) {
    dark[k] *= 1 - reach.dark;
    bright[k] += (255 - bright[k]) * reach.bright;
  }
  path.insert(path.begin(), dark);
  path.push_back(bright);
  return path;
}

// `count` colours spaced evenly along `path`, dark end first.
std::vector<Rgb6> spaced_along(const std::vector<Point> &path, int count) {
  // at[i] is the weighted length of the path up to point i. ramp_path always returns at least its
  // two reached ends, so segment s = 1 exists.
  std::vector<double> at(path.size(), 0.0);
  for (size_t i = 1; i < path.size(); ++i)
    at[i] = at[i - 1] + weighted_distance(path[i - 1], path[i]);
  std::vector<Rgb6> out;
  size_t s = 1;
  for (int i = 0; i < count; ++i) {
    // The targets are spaced evenly from 0 to the full length: a path of length 90 with count 4
    // wants 0, 30, 60 and 90. A count of 1 takes the middle.
    const double want = count > 1 ? at.back() * i / (count - 1) : at.back() / 2;
    while (s + 1 < path.size() && at[s] < want)
      ++s;
    const double span = at[s] - at[s - 1];
    // A zero-length segment gives its end point rather than dividing by zero.
    const double w = span > 0 ? std::clamp((want - at[s - 1]) / span, 0.0, 1.0) : 1.0;
    auto c = [&](int k) { return path[s - 1][k] + (path[s][k] - path[s - 1][k]) * w; };
    out.push_back(to6(c(0), c(1), c(2)));
  }
  return out;
}

// The colours of one texture, or of one hue of the colour-only faces, or of
// textures of like colours together: the ramps they are drawn in, one per
// hue, lie side by side in the palette.
struct RampSource {
  std::vector<ColourHistogram::Bin> bins;
  double weight = 0;
  // Indices into PaletteSources::textures; this is empty for a source built only from colour-only
  // faces.
  std::vector<size_t> textures;
  // Set when any colour-only hue is in the source, even after it has merged with textures.
  bool colours = false;
  std::vector<std::vector<ColourHistogram::Bin>> hues; // filled last; one ramp each
};

Point mean_of(const std::vector<ColourHistogram::Bin> &bins) {
  Point m{0, 0, 0};
  double weight = 0;
  for (const auto &bin : bins) {
    m[0] += bin.r * bin.weight, m[1] += bin.g * bin.weight, m[2] += bin.b * bin.weight;
    weight += bin.weight;
  }
  for (double &v : m)
    v = weight > 0 ? v / weight : 0;
  return m;
}

// The share of the bins' weight that lies farther than 40 (8-bit) from every
// colour of a ramp made for them alone.
double poorly_kept(const std::vector<ColourHistogram::Bin> &bins, RampReach reach) {
  // The ramp is compared on the 8-bit scale, and a bin counts as far when its squared distance
  // exceeds 1600 (40 squared).
  const std::vector<Rgb6> ramp = spaced_along(ramp_path(bins, reach), 64);
  double far = 0, total = 0;
  for (const auto &bin : bins) {
    double best = INFINITY;
    for (const Rgb6 &e : ramp) {
      const double dr = e.r * 255.0 / 63 - bin.r, dg = e.g * 255.0 / 63 - bin.g,
                   db = e.b * 255.0 / 63 - bin.b;
      best = std::min(best, dr * dr + dg * dg + db * db);
    }
    total += bin.weight;
    if (best > 40 * 40) far += bin.weight;
  }
  return total > 0 ? far / total : 0;
}

// Ramps for each texture and for each hue of the colour-only faces, the
// sources of like colour merged until they fit the palette; then a texture
// whose colours one ramp keeps poorly takes a ramp for each of its hues
// while ramps are left, the most-used first.
std::vector<RampSource> ramp_sources(const PaletteSources &sources) {
  std::vector<RampSource> out;
  for (size_t t = 0; t < sources.textures.size(); ++t) {
    RampSource s;
    s.bins = sources.textures[t].bins();
    for (const auto &bin : s.bins)
      s.weight += bin.weight;
    // A texture with no colours is given one grey bin of weight 1, so that it still gets a ramp;
    // the line below keeps every weight above zero.
    if (s.bins.empty()) s.bins.push_back({1, 160, 160, 160}), s.weight = 1;
    s.weight = std::max(s.weight, 1e-9);
    s.textures.push_back(t);
    out.push_back(std::move(s));
  }
  const std::vector<ColourHistogram::Bin> colour_bins = sources.colours.bins();
  // The colour-only faces get ramps when they have colours, and also when no texture exists, so
  // that the palette always has at least one model ramp.
  if (!colour_bins.empty() || out.empty()) {
    std::vector<ColourHistogram::Bin> bins = colour_bins;
    if (bins.empty()) bins.push_back({1, 160, 160, 160}); // nothing to go by: one grey ramp
    for (const Cluster &c : cluster_hues(bins, kColourHues)) {
      RampSource s;
      for (size_t i : c.members)
        s.bins.push_back(bins[i]);
      s.weight = c.weight;
      s.colours = true;
      out.push_back(std::move(s));
    }
  }
  // Too many: the two sources of most alike colour share a ramp, their
  // difference weighed by the lighter one's weight.
  while (static_cast<int>(out.size()) > kMaxModelRamps) {
    size_t a = 0, b = 1;
    double best = INFINITY;
    for (size_t i = 0; i < out.size(); ++i)
      for (size_t j = i + 1; j < out.size(); ++j) {
        // The cost is the distance between the means times the lighter weight, so light sources
        // merge first. Means 30 apart with a lighter weight of 0.1 cost 3, which beats means 10
        // apart with a lighter weight of 0.5, which cost 5.
        const double d = weighted_distance(mean_of(out[i].bins), mean_of(out[j].bins)) *
                         std::min(out[i].weight, out[j].weight);
        if (d < best) best = d, a = i, b = j;
      }
    RampSource &into = out[a];
    into.bins.insert(into.bins.end(), out[b].bins.begin(), out[b].bins.end());
    into.weight += out[b].weight;
    into.textures.insert(into.textures.end(), out[b].textures.begin(), out[b].textures.end());
    into.colours = into.colours || out[b].colours;
    // b is always greater than a, so erasing b leaves the merged source at a where it was.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(b));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RampSource &x, const RampSource &y) { return x.weight > y.weight; });
  // spare counts the ramps still free below kMaxModelRamps, handed to the heaviest sources first.
  int spare = kMaxModelRamps - static_cast<int>(out.size());
  for (RampSource &s : out) {
    std::vector<Cluster> hues;
    // Only sources with no colour-only colours are split. They can take up to spare + 1 hues,
    // because the source already owns one ramp.
    if (!s.colours && spare > 0 && poorly_kept(s.bins, kTextureReach) > 0.05)
      hues = cluster_hues(s.bins, {std::min(kTextureHues.most, spare + 1), kTextureHues.apart2,
                                   kTextureHues.least_share});
    // When fewer than two hues survive the clustering, all the source's bins form a single ramp.
    if (hues.size() < 2) {
      s.hues.push_back(s.bins);
      continue;
    }
    std::stable_sort(hues.begin(), hues.end(),
                     [](const Cluster &x, const Cluster &y) { return x.weight > y.weight; });
    for (const Cluster &c : hues) {
      s.hues.emplace_back();
      for (size_t i : c.members)
        s.hues.back().push_back(s.bins[i]);
    }
    spare -= static_cast<int>(hues.size()) - 1;
  }
  return out;
}

// Lengths in proportion to the square root of each weight, at least
// `least` each, together `total`.
std::vector<int> shares_of(const std::vector<double> &weights, const std::vector<int> &least,
                           int total) {
  // Example: weights 4 and 1, 12 entries each at least, and a total of 179. The square roots sum
  // to 3 and 155 entries are left; the truncated shares are 103 and 51, which gives 115 and 63,
  // and the one entry left over goes to the first, giving 116 and 63.
  std::vector<int> lengths = least;
  double sum = 0;
  int left = total;
  for (size_t k = 0; k < weights.size(); ++k)
    sum += std::sqrt(weights[k]), left -= least[k];
  const int spare = left;
  for (size_t k = 0; k < weights.size() && sum > 0; ++k) {
    const int extra = static_cast<int>(spare * std::sqrt(weights[k]) / sum);
    lengths[k] += extra;
    left -= extra;
  }
  for (size_t k = 0; left > 0; k = (k + 1) % lengths.size(), --left)
    ++lengths[k];
  return lengths;
}

art::Match nearest_in(const art::Palette &palette, Rgb16 target, const art::Ramp &ramp) {
  // Starting at ramp.first with the largest distance means ties keep the lowest index.
  art::Match best{ramp.first, INT32_MAX};
  for (int i = ramp.first; i < ramp.first + ramp.count; ++i) {
    const int d = art::colour_distance(target, art::widen16(palette[i]));
    if (d < best.distance) best = {i, d};
  }
  return best;
}

int nearest_entry(const art::Palette &palette, Rgb16 target) {
  // Ramp {0, 255} spans entries 0..254, so entry 255 is never returned.
  return nearest_in(palette, target, {0, 255, true}).index;
}

} // namespace

void ColourHistogram::add(Rgb8 c, double weight) {
  // Weights that are zero, negative, NaN or infinite are ignored.
  if (!(weight > 0) || !std::isfinite(weight)) return;
  // The bin is chosen by the top five bits of each channel: (200, 100, 50) lands in bin 25·1024 +
  // 12·32 + 6 = 25990.
  Bin &bin = bins_[(c.r >> 3) * 1024 + (c.g >> 3) * 32 + (c.b >> 3)];
  const double w = bin.weight + weight;
  // This is a running weighted mean: the bin's colour moves toward c by weight/w, so the first
  // colour added to an empty bin is taken exactly.
  bin.r += (c.r - bin.r) * weight / w;
  bin.g += (c.g - bin.g) * weight / w;
  bin.b += (c.b - bin.b) * weight / w;
  bin.weight = w;
}

void ColourHistogram::add_picture(const RgbImage &picture, double weight) {
  if (picture.pixels.empty()) return;
  // The weight is shared equally, so a picture adds `weight` in total whatever its size.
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

PaletteLayout build_palette(const PaletteSources &sources) {
  PaletteLayout layout;
  layout.warm = copy_show_ramp(layout.palette, art::kWarm, 0, kWarmEntries);
  layout.cold = copy_show_ramp(layout.palette, art::kCold, kColdFirst, kColdEntries);
  // The fog entry is the cold-ramp entry nearest the show's own fog colour.
  layout.fog =
      nearest_in(layout.palette, art::widen16(art::show_palette()[art::fog_index()]), layout.cold)
          .index;

  const std::vector<RampSource> ramps = ramp_sources(sources);
  std::vector<double> weights;
  std::vector<int> least;
  for (const RampSource &r : ramps) {
    weights.push_back(r.weight);
    // Each hue needs at least 12 entries, so a source split into 3 hues asks for at least 36.
    least.push_back(kMinRampEntries * static_cast<int>(r.hues.size()));
  }
  const std::vector<int> lengths = shares_of(weights, least, kModelEntries);
  layout.texture_ramps.resize(sources.textures.size());
  layout.ramps.push_back(layout.warm);
  // From the cold ramp downward, the most-used first, each light to dark.
  int end = kColdFirst;
  std::vector<art::Ramp> model;
  for (size_t k = 0; k < ramps.size(); ++k) {
    const art::Ramp block{end - lengths[k], lengths[k], false};
    std::vector<double> hue_weights;
    for (const auto &bins : ramps[k].hues) {
      double w = 0;
      for (const auto &bin : bins)
        w += bin.weight;
      hue_weights.push_back(w);
    }
    const std::vector<int> hue_lengths =
        shares_of(hue_weights, std::vector<int>(hue_weights.size(), kMinRampEntries), block.count);
    // Sources with no texture reach farther (0.7 toward black, 0.3 toward white) than texture
    // sources.
    const RampReach reach = ramps[k].textures.empty() ? kColourReach : kTextureReach;
    for (size_t h = 0; h < ramps[k].hues.size(); ++h) {
      const art::Ramp ramp{end - hue_lengths[h], hue_lengths[h], false};
      const std::vector<Rgb6> shades = spaced_along(ramp_path(ramps[k].hues[h], reach), ramp.count);
      for (int i = 0; i < ramp.count; ++i)
        layout.palette[ramp.first + ramp.count - 1 - i] = shades[i];
      if (ramps[k].colours) layout.colour_ramps.push_back(ramp);
      model.push_back(ramp);
      end = ramp.first;
    }
    for (size_t t : ramps[k].textures)
      layout.texture_ramps[t] = block;
  }
  // Reversing the model ramps puts them in ascending palette order, so `ramps` runs warm, then the
  // model ramps from low to high, then cold.
  std::reverse(model.begin(), model.end());
  layout.ramps.insert(layout.ramps.end(), model.begin(), model.end());
  layout.ramps.push_back(layout.cold);
  layout.model_ramps = static_cast<int>(model.size());
  // With no colour-only source, colour-only faces may use any model ramp.
  if (layout.colour_ramps.empty()) layout.colour_ramps = model;
  layout.palette[art::kSnowIndex] = {0, 0, 0};
  return layout;
}

PaletteLayout build_palette(const ColourHistogram &colours) {
  PaletteSources sources;
  sources.colours = colours;
  return build_palette(sources);
}

PaletteMapper::PaletteMapper(const PaletteLayout &layout) : layout_(layout) {}

uint8_t PaletteMapper::nearest(Rgb8 c) {
  // The cache is keyed by the top six bits of each channel, with -1 for unset; (200, 100, 50) and
  // (203, 101, 48) share a slot and therefore share an answer.
  int16_t &slot = cache_[(c.r >> 2) * 4096 + (c.g >> 2) * 64 + (c.b >> 2)];
  if (slot < 0) {
    art::Match best{0, INT32_MAX};
    // Every colour ramp is searched and the closest match kept; on a tie the earlier ramp wins.
    for (const art::Ramp &ramp : layout_.colour_ramps) {
      const art::Match m = nearest_in(layout_.palette, widen8(c), ramp);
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

std::vector<uint8_t> PaletteMapper::map_texture(size_t texture, const RgbImage &picture) const {
  // at() throws std::out_of_range for a texture beyond those of the sources. The search stays
  // within the texture's own block and uses no cache.
  const art::Ramp ramp = layout_.texture_ramps.at(texture);
  std::vector<uint8_t> out;
  out.reserve(picture.pixels.size());
  for (const Rgb8 &c : picture.pixels)
    out.push_back(static_cast<uint8_t>(nearest_in(layout_.palette, widen8(c), ramp).index));
  return out;
}

RampWalk::RampWalk(const PaletteLayout &layout) {
  for (int i = 0; i < 256; ++i) {
    const art::Rgb6 c = layout.palette[i];
    // The 6-bit palette entries are converted to luma on the 8-bit scale.
    luma_[i] = (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) * 255.0 / 63.0;
  }
  ramps_.reserve(layout.ramps.size());
  for (const art::Ramp &r : layout.ramps) {
    std::vector<int> entries(static_cast<size_t>(r.count));
    for (int i = 0; i < r.count; ++i)
      entries[i] = r.first + i;
    // Sorting each ramp by luma lets shade() binary-search it whichever way the ramp runs in the
    // palette.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](int a, int b) { return luma_[a] < luma_[b]; });
    ramps_.push_back(std::move(entries));
  }
  ramp_of_.fill(-1);
  // An entry that lies in no ramp, such as 255, keeps -1; an entry listed in two ramps belongs to
  // the later one.
  for (size_t k = 0; k < ramps_.size(); ++k)
    for (int i : ramps_[k])
      if (i >= 0 && i < 256) ramp_of_[i] = static_cast<int>(k);
}

uint8_t RampWalk::shade(uint8_t entry, double brightness) const {
  if (ramp_of_[entry] < 0 || !std::isfinite(brightness)) return entry;
  const std::vector<int> *ramp = &ramps_[ramp_of_[entry]];
  // This finds the first entry whose luma is not below the requested brightness, then clamps at
  // the ramp's ends.
  const auto above = std::lower_bound(ramp->begin(), ramp->end(), brightness,
                                      [&](int i, double b) { return luma_[i] < b; });
  if (above == ramp->begin()) return static_cast<uint8_t>(ramp->front());
  if (above == ramp->end()) return static_cast<uint8_t>(ramp->back());
  const int below = *(above - 1);
  // Ties go to the darker entry: with lumas of 80 and 100, a brightness of 90 gives the 80 entry.
  return static_cast<uint8_t>(brightness - luma_[below] <= luma_[*above] - brightness ? below
                                                                                      : *above);
}

std::vector<uint8_t> show_to_layout(const PaletteLayout &layout) {
  // Entry 255 is preset and kept as 255; entries 0..254 search only 0..254.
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
  // One row for each fog weight from 0 to 256, each row holding 256 columns; -1 marks a slot not
  // yet computed.
  std::vector<std::array<int16_t, 256>> cache = std::vector<std::array<int16_t, 256>>(257);

  explicit Shader(const PaletteLayout &l) : layout(l) {
    for (auto &row : cache)
      row.fill(-1);
  }

  const art::Ramp &ramp_of(int v) const {
    for (const art::Ramp &r : layout.ramps)
      if (r.contains(v)) return r;
    // An entry that lies in no ramp is matched as if it were in the cold ramp.
    return layout.cold;
  }
  bool gives_light(int v) const { return v == art::kSnowIndex || layout.warm.contains(v); }
  Rgb16 colour_of_column(int v) const {
    // The snow column fades from white, even though its palette entry is black.
    return v == art::kSnowIndex ? art::widen16(Rgb6{63, 63, 63}) : art::widen16(layout.palette[v]);
  }

  // As the show's table: the own ramp wins unless the cold ramp is clearly
  // nearer, by 1.5 times, or 4 times for the warm ramp's lights.
  int nearest_shade(Rgb16 target, int v) const {
    const art::Match haze_match = nearest_in(layout.palette, target, layout.cold);
    // The snow column and the cold-ramp columns always take the cold-ramp match.
    if (v == art::kSnowIndex || layout.cold.contains(v)) return haze_match.index;
    const art::Ramp &home = ramp_of(v);
    const art::Match own = nearest_in(layout.palette, target, home);
    // The factors in eighths are 4 for the warm ramp and 1.5 otherwise, plus a slack of 2304. With
    // a haze distance of 1000, an own distance of 3500 (at most 1500 + 2304) keeps the own ramp,
    // while 4000 goes to the cold ramp. The 64-bit arithmetic keeps the scaled INT32_MAX distances
    // from overflowing.
    const int64_t factor_eighths = home.first == layout.warm.first ? 32 : 12;
    const int64_t slack = 9 * 16 * 16;
    if (int64_t{own.distance} * 8 <= haze_match.distance * factor_eighths + slack * 8)
      return own.index;
    return haze_match.index;
  }

  int shade(int v, int half_depth) {
    int weight = art::fog_weight(half_depth);
    // Squaring slows the fade of the lights: a weight of 128 becomes 64.
    if (gives_light(v)) weight = weight * weight / 256;
    int16_t &slot = cache[weight][v];
    if (slot < 0) {
      const Rgb16 c = colour_of_column(v);
      // A rounded blend: weight 0 keeps the column's colour, and weight 256 gives the haze.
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
    // Each table row packs two successive depths of every column: row r holds half depth 2r in
    // columns 0..255 and 2r+1 in columns 256..511, so size must be 512.
    for (int half_depth = 0; half_depth < 2 * size; ++half_depth) {
      int index = shader.shade(v, half_depth);
      // A deeper shade that lies farther from the haze than the one held is replaced by the held
      // one, so the fade never steps back away from the haze.
      if (held >= 0 && haze_distance(index) > haze_distance(held)) index = held;
      held = index;
      const int row = half_depth / 2, column = (half_depth % 2) * 256 + v;
      table[row * size + column] = static_cast<uint8_t>(index);
    }
  }
  // Two half-row spans are overwritten with the fog entry after the loop: half depth 1022 (row
  // 511, first half) and half depth 511 (row 255, second half).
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
    // widen6 turns each 6-bit component into the 8-bit value of the GIF table, three bytes for
    // each of the 256 entries.
    rgb[3 * i] = gifwrite::widen6(layout.palette[i].r);
    rgb[3 * i + 1] = gifwrite::widen6(layout.palette[i].g);
    rgb[3 * i + 2] = gifwrite::widen6(layout.palette[i].b);
  }
  return rgb;
}

} // namespace import
