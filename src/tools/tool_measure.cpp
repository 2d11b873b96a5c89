// snowfall-tool measure: two measures of frames that the show or study mode
// wrote as PNGs, for judging the look by numbers beside the eye.
//   edges      how busy a band of the picture is: the share of pixels whose
//              grey level differs from its right and lower neighbours by more
//              than 24 together
//   averaging  how well a palette survives the smoothing pass, on a frame of
//              the raw view: the share of pixels where the colour of the index
//              average the pass takes lies more than 48 from the average of
//              the four colours it stands for
// Over several frames the command also gives the median and the 10th
// percentile.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "tools/args.h"
#include "tools/tool.h"

namespace {

const char kHelp[] =
    "usage: snowfall-tool measure edges [--rows FIRST,LAST] FILE.png...\n"
    "       snowfall-tool measure averaging [--rows FIRST,LAST] FILE.png...\n"
    "\n"
    "Measures frames as `snowfall --frames` writes them and prints, per file, a\n"
    "line 'FILE VALUE', then 'median VALUE' and 'p10 VALUE' (the 10th percentile;\n"
    "both interpolate linearly between the sorted values).\n"
    "\n"
    "edges: the picture as 8-bit grey (ITU-R 601: 0.299 R + 0.587 G + 0.114 B,\n"
    "rounded); over rows FIRST to LAST (default 100,173) and every column but the\n"
    "last, the share of pixels where |g(x,y) - g(x+1,y)| + |g(x,y) - g(x,y+1)| > 24.\n"
    "Any PNG.\n"
    "\n"
    "averaging: an indexed PNG of the raw view (`--view raw`), read with its own\n"
    "palette (entry 255, snow and empty sky, as the frame stores it: black). Over\n"
    "rows FIRST to LAST (default 25,175, the rows the scene's smoothing covers) and\n"
    "every column but the first and last: the index average the smoothing pass\n"
    "takes, ((l + r) / 2 + (u + c) / 2) / 2 of the left, right and upper\n"
    "neighbours and the pixel itself, and the share of pixels where that entry's\n"
    "colour lies more than 48 (8-bit RGB, Euclidean) from the mean of the four\n"
    "pixels' colours.\n"
    "\n"
    "Exit status: 0 measured, 1 a file could not be read or is unfit, 2 usage error.\n";

using Rgb = std::array<int, 3>;

// A picture read from a PNG: 8-bit RGB for every file; palette indices and
// the palette for an indexed one.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> rgb;
  std::vector<uint8_t> index; // empty unless the PNG is indexed
  std::vector<Rgb> palette;
  const Rgb &at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
  int index_at(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};

// What libpng decodes: 8-bit indices or 8-bit RGB rows.
struct PngRows {
  png_uint_32 width = 0, height = 0;
  bool indexed = false;
  std::vector<Rgb> palette;
  std::vector<png_byte> bytes;
  size_t stride = 0;
};

// Decodes the PNG after its signature into `out`. libpng reports errors by
// longjmp, so this function keeps no object of its own that needs
// destroying: everything it fills lives in `out`.
bool decode_png(std::FILE *file, PngRows &out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  out.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (out.indexed) {
    png_set_packing(png); // indices of fewer bits one to a byte
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    out.palette.assign(256, Rgb{0, 0, 0});
    for (int i = 0; i < count && i < 256; ++i)
      out.palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
  } else {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.stride = png_get_rowbytes(png, info);
  out.bytes.resize(out.stride * out.height);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < out.height; ++y)
      png_read_row(png, out.bytes.data() + out.stride * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::optional<Picture> read_picture(const std::string &path, std::string &error) {
  File file = open_file(path.c_str(), "rb");
  if (!file) {
    error = "cannot open";
    return std::nullopt;
  }
  png_byte signature[8] = {};
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG";
    return std::nullopt;
  }
  PngRows rows;
  if (!decode_png(file.get(), rows)) {
    error = "damaged PNG";
    return std::nullopt;
  }
  Picture picture;
  picture.width = static_cast<int>(rows.width);
  picture.height = static_cast<int>(rows.height);
  picture.palette = rows.palette;
  for (png_uint_32 y = 0; y < rows.height; ++y)
    for (png_uint_32 x = 0; x < rows.width; ++x) {
      const png_byte *p = rows.bytes.data() + rows.stride * y;
      if (rows.indexed) {
        picture.index.push_back(p[x]);
        picture.rgb.push_back(rows.palette[p[x]]);
      } else {
        picture.rgb.push_back({p[3 * x], p[3 * x + 1], p[3 * x + 2]});
      }
    }
  return picture;
}

int grey(const Rgb &c) { return (299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000; }

double edge_density(const Picture &p, int first, int last) {
  long count = 0, total = 0;
  for (int y = first; y <= last; ++y)
    for (int x = 0; x + 1 < p.width; ++x) {
      const int g = grey(p.at(x, y));
      count += std::abs(g - grey(p.at(x + 1, y))) + std::abs(g - grey(p.at(x, y + 1))) > 24;
      ++total;
    }
  return total ? static_cast<double>(count) / total : 0.0;
}

double averaging_error(const Picture &p, int first, int last) {
  // The frame's own palette, entry 255 (snow and empty sky) as it stores it:
  // black, near the night sky that empty pixels become.
  const std::vector<Rgb> &colour = p.palette;
  long count = 0, total = 0;
  for (int y = first; y <= last; ++y)
    for (int x = 1; x + 1 < p.width; ++x) {
      const int l = p.index_at(x - 1, y), r = p.index_at(x + 1, y), u = p.index_at(x, y - 1),
                c = p.index_at(x, y);
      const Rgb &average = colour[((l + r) / 2 + (u + c) / 2) / 2];
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double mean = (colour[l][k] + colour[r][k] + colour[u][k] + colour[c][k]) / 4.0;
        d2 += (average[k] - mean) * (average[k] - mean);
      }
      count += d2 > 48.0 * 48.0;
      ++total;
    }
  return total ? static_cast<double>(count) / total : 0.0;
}

// The value at `share` (0..1) of the sorted values, interpolating linearly.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const double at = share * static_cast<double>(values.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

std::optional<std::pair<int, int>> parse_rows(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto first = parse_whole_number(text.substr(0, comma));
  const auto last = parse_whole_number(text.substr(comma + 1));
  if (!first || !last || *first < 0 || *last < *first) return std::nullopt;
  return std::pair{*first, *last};
}

struct Measure {
  std::string_view name;
  int first_row, last_row;    // the default rows
  int rows_above, rows_below; // neighbour rows each pixel reads
  int min_width;              // columns it needs for one pixel with its neighbours
  bool needs_indices;
  double (*of)(const Picture &, int, int);
};

constexpr Measure kMeasures[] = {
    {"edges", 100, 173, 0, 1, 2, false, edge_density},
    {"averaging", 25, 175, 1, 0, 3, true, averaging_error},
};

} // namespace

int tool_measure(std::span<char *> args) {
  const Measure *measure = nullptr;
  std::optional<std::pair<int, int>> rows;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (a == "--rows") {
      if (i + 1 == args.size()) return usage_error("measure", "--rows needs FIRST,LAST");
      rows = parse_rows(args[++i]);
      if (!rows) return usage_error("measure", "--rows takes FIRST,LAST, not " + quoted(args[i]));
    } else if (a.starts_with("-")) {
      return usage_error("measure", "unknown option " + std::string(a));
    } else if (!measure) {
      for (const Measure &m : kMeasures)
        if (m.name == a) measure = &m;
      if (!measure) return usage_error("measure", "unknown measure " + quoted(a));
    } else {
      files.emplace_back(a);
    }
  }
  if (!measure) return usage_error("measure", "missing MEASURE (edges or averaging)");
  if (files.empty()) return usage_error("measure", "missing FILE.png");
  const int first = rows ? rows->first : measure->first_row;
  const int last = rows ? rows->second : measure->last_row;

  std::vector<double> values;
  for (const std::string &file : files) {
    std::string error;
    const std::optional<Picture> picture = read_picture(file, error);
    if (picture && measure->needs_indices && picture->index.empty())
      error = "not an indexed PNG (write the frames with --view raw)";
    else if (picture && picture->width < measure->min_width)
      error = "has " + std::to_string(picture->width) + " columns; the measure needs " +
              std::to_string(measure->min_width);
    else if (picture &&
             (first - measure->rows_above < 0 || last + measure->rows_below >= picture->height))
      error = "has " + std::to_string(picture->height) + " rows; the measure reads rows " +
              std::to_string(first - measure->rows_above) + " to " +
              std::to_string(last + measure->rows_below);
    if (!error.empty()) {
      std::fprintf(stderr, "snowfall-tool measure: %s: %s\n", file.c_str(), error.c_str());
      return kExitFailure;
    }
    values.push_back(measure->of(*picture, first, last));
    std::printf("%s %.4f\n", file.c_str(), values.back());
  }
  std::printf("median %.4f\np10 %.4f\n", percentile(values, 0.5), percentile(values, 0.1));
  return kExitOk;
}
