// snowfall-tool render: renders one keyframe of a scene file through one of
// its cameras the way the show's scene frame does (without the snow) and
// writes the frame as an indexed PNG in the show's palette, optionally the
// depth buffer as a 16-bit grey PNG.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/datafile.h"
#include "core/file.h"
#include "core/json.h"
#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "image/gif.h"
#include "image/png_write.h"
#include "raster/raster.h"
#include "show/smooth.h"
#include "tools/args.h"
#include "tools/tool.h"

namespace {

// The ranges written in this text and in parse's error messages are literal; the checks use
// kMaxCameras, kMaxScale, kFrameWidth and kFrameHeight, so the text must be edited along with
// those constants.
const char kHelp[] =
    "usage: snowfall-tool render SCENE --camera N --frame F --out FILE.png\n"
    "                            [--depth FILE.png] [--data DIR] [--scale K]\n"
    "                            [--window X0,Y0,X1,Y1] [--shade] [--pixel X,Y]\n"
    "\n"
    "Renders keyframe F of the 3D Studio scene SCENE through camera slot N the way\n"
    "the show draws a scene frame, without the snow, and prints one JSON line:\n"
    "  {\"objects\":O,\"faces\":A,\"pixels\":P}\n"
    "O and A count the objects drawn and the faces handed to the rasterizer; P is\n"
    "the number of pixels something was drawn on (depth below 511).\n"
    "\n"
    "  --camera N      camera slot 0 to 3 (the scene's first to fourth camera)\n"
    "  --frame F       keyframe time, a decimal number such as 40 or 40.25\n"
    "  --out FILE      write the 320 x 200 frame as an 8-bit indexed PNG in the show's\n"
    "                  palette (paletti8.gif from the data folder, a grey ramp when\n"
    "                  there is none; entry 255 black), every pixel keeping its index\n"
    "  --depth FILE    write the depth buffer as a 16-bit grey PNG of raw depths\n"
    "  --data DIR      read textures and paletti8.gif from DIR instead of SCENE's folder\n"
    "  --scale K       enlarge the --out picture K times (1 to 16, nearest neighbour)\n"
    "  --window X0,Y0,X1,Y1  the camera window, columns 0 to 319 and rows 0 to 199\n"
    "                  (default 0,0,319,199; the show's scene frame uses 2,25,318,175)\n"
    "  --shade         run the show's depth-shaded smoothing pass (letterbox rows 25\n"
    "                  to 175) with paletti8.gif's pixels as the shading table and\n"
    "                  write its result: the frame as the show shows it, minus snow\n"
    "  --pixel X,Y     also list, as \"covers\" in the JSON line, every face whose\n"
    "                  triangles cover pixel X,Y, in the order they are drawn:\n"
    "                  {\"object\":O,\"face\":F,\"depth\":D,\"before\":B,\"colour\":C}, O the\n"
    "                  object's place in the draw chain, F the face's number in it, D\n"
    "                  and C the depth and colour the face has there, B the depth\n"
    "                  the frame held there before it\n"
    "\n"
    "A texture that cannot be read is a warning on stderr and a blank bitmap.\n"
    "Exit status: 0 when the frame was written; 1 when the scene cannot be loaded,\n"
    "has no camera N, a file cannot be read or written (the reason on stderr); 2 on\n"
    "a usage error.\n";

// Upper bound for --scale, which its error message spells out as 16.
constexpr int kMaxScale = 16;

// Filled by parse; parse returns a usage error when camera, frame or out is still unset, so
// tool_render dereferences them without checks.
struct Options {
  const char *scene = nullptr;
  std::optional<int> camera;
  std::optional<float> frame;
  const char *out = nullptr;
  const char *depth = nullptr;
  std::optional<std::string> data;
  int scale = 1;
  // The whole frame, 0,0 to 319,199, unless --window replaces it.
  ViewWindow window{0, 0, kFrameWidth - 1, kFrameHeight - 1};
  bool shade = false;
  // Column, then row; tool_render turns it into the linear index row * kFrameWidth + column.
  std::optional<std::array<int, 2>> pixel;
};

// "X0,Y0,X1,Y1", each within the frame. A window whose minimum exceeds its
// maximum is allowed (the show's closing windows end that way) and draws
// nothing.
std::optional<ViewWindow> parse_window(std::string_view text) {
  // Fields come in order X0,Y0,X1,Y1: even k are columns checked against kFrameWidth - 1, odd k
  // are rows checked against kFrameHeight - 1.
  int v[4];
  for (int k = 0; k < 4; ++k) {
    // The first three fields must end at a comma and the fourth runs to the end of the text, so
    // "0,0,319" fails here when k = 2 finds no comma.
    const std::size_t comma = k < 3 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto n = parse_whole_number(text.substr(0, comma));
    if (!n) return std::nullopt;
    const int limit = (k % 2 == 0 ? kFrameWidth : kFrameHeight) - 1;
    if (*n < 0 || *n > limit) return std::nullopt;
    v[k] = *n;
    // Drops the parsed field and its comma; after the fourth field nothing is left.
    text = k < 3 ? text.substr(comma + 1) : std::string_view{};
  }
  return ViewWindow{v[0], v[1], v[2], v[3]};
}

// Returns an exit status when the run must stop (help, a bad value or a missing required option)
// and nullopt when o is complete.
std::optional<int> parse(std::span<char *> args, Options &o) {
  // Each rule gives an option, whether it takes a value, and a handler that stores into o and
  // returns an error text, empty when the value is accepted.
  const OptionRule rules[] = {
      {"--shade", false,
       [&](const char *) {
         o.shade = true;
         return std::string();
       }},
      {"--camera", true,
       [&](const char *value) -> std::string {
         o.camera = parse_whole_number(value);
         if (!o.camera || *o.camera < 0 || *o.camera >= kMaxCameras)
           return "--camera needs a slot from 0 to 3, not " + quoted(value);
         return {};
       }},
      {"--frame", true,
       [&](const char *value) -> std::string {
         o.frame = parse_finite_decimal(value);
         if (!o.frame) return "--frame needs a finite decimal number, not " + quoted(value);
         return {};
       }},
      {"--out", true,
       [&](const char *value) {
         o.out = value;
         return std::string();
       }},
      {"--depth", true,
       [&](const char *value) {
         o.depth = value;
         return std::string();
       }},
      {"--data", true,
       [&](const char *value) {
         o.data = std::string(value);
         return std::string();
       }},
      {"--scale", true,
       [&](const char *value) -> std::string {
         const auto k = parse_whole_number(value);
         if (!k || *k < 1 || *k > kMaxScale)
           return "--scale needs a whole number from 1 to 16, not " + quoted(value);
         o.scale = *k;
         return {};
       }},
      {"--pixel", true,
       [&](const char *value) -> std::string {
         const std::string_view text(value);
         const std::size_t comma = text.find(',');
         // With no comma y stays empty, so "5" is rejected; substr(0, npos) hands the whole text
         // to x.
         const auto x = parse_whole_number(text.substr(0, comma));
         const auto y = comma == std::string_view::npos
                            ? std::nullopt
                            : parse_whole_number(text.substr(comma + 1));
         if (!x || !y || *x < 0 || *y < 0 || *x >= kFrameWidth || *y >= kFrameHeight)
           return "--pixel needs X,Y with X from 0 to 319 and Y from 0 to 199, not " +
                  quoted(value);
         o.pixel = std::array<int, 2>{*x, *y};
         return {};
       }},
      {"--window", true,
       [&](const char *value) -> std::string {
         const auto w = parse_window(value);
         if (!w)
           return "--window needs X0,Y0,X1,Y1 with columns 0 to 319 and rows 0 to 199, not " +
                  quoted(value);
         o.window = *w;
         return {};
       }},
  };
  // parse_command_line fills o.scene from the positional SCENE argument; a status from it ends
  // parsing before the required options are checked.
  if (const auto status = parse_command_line({"render", kHelp, "SCENE"}, args, rules, o.scene))
    return status;
  // Required options are checked only after the whole line has been read, so they may appear in
  // any order.
  if (!o.camera) return usage_error("render", "missing --camera N");
  if (!o.frame) return usage_error("render", "missing --frame F");
  if (!o.out) return usage_error("render", "missing --out FILE.png");
  return std::nullopt;
}

// Prints the message with the tool's prefix on stderr and yields the failure status, so callers
// can write return fail(...).
int fail(const std::string &message) {
  std::fprintf(stderr, "snowfall-tool render: %s\n", message.c_str());
  return kExitFailure;
}

// The show's palette and shading table: the palette and the pixels of
// "paletti8.gif" in the data folder.
struct Shading {
  // Three bytes per entry for 256 entries, taken from the GIF or set to the grey ramp.
  std::array<uint8_t, 768> palette{};
  // Empty when the GIF could not be found, opened or decoded; --shade refuses to run without it.
  std::vector<uint8_t> intensity;
  std::string problem; // why there is no table, when there is none
};

// Never fails: any problem leaves intensity empty, records problem and falls back to the grey
// ramp, so --out can still be written.
Shading read_shading(const std::string &dir) {
  Shading s;
  const auto path = find_data_file(dir, "paletti8.gif");
  if (!path) {
    s.problem = "no paletti8.gif in " + dir;
  } else if (const File f = open_file(path->c_str(), "rb")) {
    // The GIF's pixels land in a buffer of kIntensityBytes, which becomes the table smooth_pass
    // reads.
    std::vector<uint8_t> pixels(kIntensityBytes);
    const int result = decode(f.get(), pixels, s.palette);
    // The pixels are kept only on kGifOk; on any other result the ramp below overwrites all 256
    // palette entries, including any the decoder had written.
    if (result == kGifOk)
      s.intensity = std::move(pixels);
    else
      s.problem = "cannot decode " + *path + " (decoder result " + std::to_string(result) + ")";
  } else {
    s.problem = "cannot open " + *path;
  }
  if (s.intensity.empty()) // a grey ramp: 6-bit level i / 4 for index i
    for (int i = 0; i < 256; ++i)
      s.palette[3 * i] = s.palette[3 * i + 1] = s.palette[3 * i + 2] = static_cast<uint8_t>(i >> 2);
  s.palette[765] = s.palette[766] = s.palette[767] = 0; // entry 255 stays black
  return s;
}

// --pixel: each face is drawn once alone, into buffers of its own where
// every depth passes, to see whether it covers the pixel and with which depth
// and colour; then into the frame as usual.
struct Cover {
  int object, face, depth, before, colour;
};

struct PixelWatch {
  // Linear index of the watched pixel in the frame.
  int at = 0;
  // Face pointer to its place in the draw chain and its face number there, filled before drawing;
  // at() throws std::out_of_range for a face that is not in the map.
  std::unordered_map<const Face *, std::pair<int, int>> places;
  // Scratch buffers as large as the frame's; colour is never cleared, because the depth test alone
  // decides whether the face covered the pixel.
  std::vector<uint8_t> colour = std::vector<uint8_t>(kFramePixels + 16);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels + 16);
  std::vector<Cover> covers;
};
// draw_watched reaches its state through this global, because drawpoly hands it only the face.
PixelWatch *watch = nullptr;

void draw_watched(Face *face) {
  PixelWatch &w = *watch;
  uint8_t *const frame = dblbuf;
  uint16_t *const depth = Izbuf;
  // Every scratch depth starts at 0xffff, so any pixel the face draws ends with a smaller depth
  // and counts as covered.
  std::fill(w.depth.begin(), w.depth.end(), uint16_t{0xffff});
  // drawtexturepoly writes through the globals dblbuf and Izbuf, so they are pointed at the
  // scratch buffers and put back before the real draw.
  dblbuf = w.colour.data();
  Izbuf = w.depth.data();
  drawtexturepoly(face);
  dblbuf = frame;
  Izbuf = depth;
  if (w.depth[w.at] != 0xffff) {
    const auto place = w.places.at(face);
    // Izbuf[w.at] is read after the swap back and before the real draw, so before is the frame's
    // depth from the faces drawn earlier.
    w.covers.push_back({place.first, place.second, w.depth[w.at], Izbuf[w.at], w.colour[w.at]});
  }
  // The real draw comes last, so the frame turns out as it would without --pixel.
  drawtexturepoly(face);
}

} // namespace

int tool_render(std::span<char *> args) {
  Options o;
  if (const auto status = parse(args, o)) return *status;

  engine_reset();
  set_display_geometry();
  // --data replaces the scene's folder both for textures and for paletti8.gif.
  const std::string dir = o.data ? *o.data : folder_of(o.scene);
  const Shading shading = read_shading(dir);
  // Only --shade needs the table; otherwise a missing table only means a grey palette.
  if (o.shade && shading.intensity.empty())
    return fail("--shade needs the shading table: " + shading.problem);
  // rfind(..., 0) == 0 tests whether problem starts with "no paletti8.gif": a file that is absent
  // stays silent, one that cannot be opened or decoded gets a warning.
  if (shading.intensity.empty() && shading.problem.rfind("no paletti8.gif", 0) != 0)
    std::fprintf(stderr, "warning: %s; writing a grey palette\n", shading.problem.c_str());

  init_3d();
  SceneLoadOptions load;
  load.data_dir = dir;
  // A texture that fails to load becomes a blank bitmap instead of failing the whole load.
  load.texture_failure = TextureFailure::blank;
  std::string reason;
  SceneNode *head = Load_3DS_Scene(o.scene, load, &reason);
  if (!head) return fail(reason);
  // camcnt can exceed kMaxCameras, so filled clamps it for the message; camcnt 2 with --camera 3
  // gives "it has cameras 0 to 1".
  if (*o.camera >= camcnt) {
    const int filled = std::min(camcnt, kMaxCameras);
    const std::string has = filled == 0   ? "it has no cameras"
                            : filled == 1 ? "it has camera 0 only"
                                          : "it has cameras 0 to " + std::to_string(filled - 1);
    return fail(std::string(o.scene) + " has no camera " + std::to_string(*o.camera) + " (" + has +
                ")");
  }

  // The object numbers in --pixel's output count places along this chain, starting from 0.
  Object *draw_list = link_draw_chain(head);
  activate_all(head);
  start_anim(head);
  set_scene_view(*o.camera, o.window);
  // Only a warning: the frame is still drawn, and the message tells why the cameras may not have
  // moved.
  if (!(static_cast<float>(Lastframe) >= *o.frame))
    std::fprintf(stderr,
                 "snowfall-tool render: frame %g is past the last keyframe %d: the show's step "
                 "rewinds the animation there instead of moving the cameras\n",
                 static_cast<double>(*o.frame), static_cast<int>(Lastframe));

  // Only the first kFramePixels of each buffer are written out; shaded starts at 255, so any pixel
  // smooth_pass leaves alone shows as entry 255, which read_shading keeps black.
  std::vector<uint8_t> frame(kFramePixels + 16), shaded(kFramePixels + 16, 255);
  std::vector<uint16_t> depth(kFramePixels + 16);
  // The renderer draws through these globals; they point at the local buffers only until drawing
  // ends and are cleared afterwards.
  dblbuf = frame.data();
  Izbuf = depth.data();
  PixelWatch pixel_watch;
  if (o.pixel) {
    // Example: --pixel 10,2 gives index 2 * 320 + 10 = 650.
    pixel_watch.at = (*o.pixel)[1] * kFrameWidth + (*o.pixel)[0];
    int object = 0;
    for (const Object *obj = draw_list; obj; obj = obj->next, ++object)
      for (uint32_t i = 0; i < obj->facecnt; ++i)
        pixel_watch.places[obj->faces[i]] = {object, static_cast<int>(i)};
    watch = &pixel_watch;
    // Every face drawn goes through draw_watched until drawpoly is restored after
    // draw_scene_frame.
    drawpoly = draw_watched;
  }
  draw_scene_frame(head, draw_list, *o.camera, *o.frame);
  // The hook and the buffer globals are reset right after drawing, so nothing keeps pointers to
  // pixel_watch or the local buffers.
  drawpoly = drawtexturepoly;
  watch = nullptr;
  dblbuf = nullptr;
  Izbuf = nullptr;

  // Without --shade the raw colour indices of the frame are written.
  std::span<const uint8_t> picture(frame.data(), kFramePixels);
  if (o.shade) {
    // Reads the frame and its depths and writes shaded, with the GIF's pixels as the shading
    // table.
    smooth_pass(SmoothVariant::letterbox, shaded, frame, depth, shading.intensity, kFrameWidth,
                kFrameHeight);
    picture = std::span<const uint8_t>(shaded.data(), kFramePixels);
  }
  std::string error =
      write_indexed_png(o.out, picture, kFrameWidth, kFrameHeight, shading.palette, o.scale);
  // A failure writing --out stops the run before --depth is attempted.
  if (!error.empty()) return fail(error);
  if (o.depth) {
    error = write_grey16_png(o.depth, std::span<const uint16_t>(depth.data(), kFramePixels),
                             kFrameWidth, kFrameHeight);
    if (!error.empty()) return fail(error);
  }

  // A pixel counts as drawn when its depth is below kEmptyDepth.
  int64_t pixels = 0;
  for (int i = 0; i < kFramePixels; ++i)
    pixels += depth[i] < kEmptyDepth;
  JsonWriter json;
  json.begin_object();
  // visibleobjs and visiblefacets are engine counters that draw_scene_frame leaves behind.
  json.key("objects").value(visibleobjs);
  json.key("faces").value(visiblefacets);
  json.key("pixels").value(pixels);
  if (o.pixel) {
    json.key("covers").begin_array();
    for (const Cover &c : pixel_watch.covers) {
      json.begin_object();
      json.key("object").value(int64_t{c.object});
      json.key("face").value(int64_t{c.face});
      json.key("depth").value(int64_t{c.depth});
      json.key("before").value(int64_t{c.before});
      json.key("colour").value(int64_t{c.colour});
      json.end_object();
    }
    json.end_array();
  }
  json.end_object();
  // One JSON line on stdout; the run exits 0 only after every requested file has been written.
  std::puts(json.str().c_str());
  return kExitOk;
}
