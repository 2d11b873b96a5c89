#include "show/driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/datafile.h"
#include "core/fatal.h"
#include "core/file.h"
#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/material/material.h"
#include "image/gif.h"
#include "raster/raster.h"
#include "scene/scene.h"
#include "show/display.h"
#include "show/music.h"
#include "show/pictures.h"
#include "show/smooth.h"
#include "show/snow.h"

// The driver's frames and tables. dblbuf and Izbuf belong to the rasterizer,
// which draws into them; fr to the animation.
uint8_t *dblbu2;
int32_t flipsize;
uint8_t *intensity;
uint8_t *cmap;
uint8_t *pimages[kPictures];
int32_t quit;

namespace {

constexpr int kColormapBytes = 65536;
constexpr int kCmapAlloc = 66065;
constexpr int kSlack = 16;      // spare bytes after each frame, never part of it
constexpr int kShowCameras = 3; // the scene stage flies camera slot 2

const char *const kPictureFiles[kPictures] = {"code.gif", "gfx.gif", "tune.gif"};

// Everything start-up allocates; it lives until the next start-up, so the
// pointers above stay valid for the whole show.
struct Buffers {
  std::vector<uint16_t> depth;
  std::vector<uint8_t> frame_a, frame_b, backdrop;
  std::vector<uint8_t> cmap, intensity;
  std::vector<uint8_t> pictures[kPictures];
  std::array<uint8_t, kPaletteBytes> palette;
};

Buffers buffers;
std::string data_dir;
SceneNode *scene = nullptr;
Object *draw_list = nullptr;
ShowStage stage = ShowStage::startup;
int picture_number = 0;
int presented = 0;
int picture_frames = 0; // the picture stage's, once it has ended
ViewWindow closing{};
int closing_steps = 0;
ShowState state;

// The time since `start` in microseconds, and `start` moved on to now: the
// frame's parts are timed at the boundaries between them.
int64_t lap_us(std::chrono::steady_clock::time_point &start) {
  const auto now = std::chrono::steady_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
  start = now;
  return us;
}

// ---- data files -------------------------------------------------------

// The path of a data file: the exact name, else a case-insensitive match in
// the data folder; the plain name in that folder when neither exists, so the
// message names what was looked for.
std::string data_path(const char *name) { return data_file_path(data_dir, name); }

[[noreturn]] void file_failed(const std::string &path, const std::string &problem) {
  show_fail(ConsoleStream::err, "snowfall: " + path + ": " + problem + "\n");
}

File open_data_file(const std::string &path) {
  File file = open_file(path.c_str(), "rb");
  if (!file) file_failed(path, std::strerror(errno));
  return file;
}

// Decodes a picture into `pixels`. A picture whose data end early or are
// damaged ends the show; a complete picture smaller than the buffer leaves
// the rest as it was (zero).
void decode_picture(const char *name, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette) {
  const std::string path = data_path(name);
  File file = open_data_file(path);
  const int result = decode(file.get(), pixels, palette);
  if (result != kGifOk) file_failed(path, gif_result_text(result));
}

void read_colormap() {
  const std::string path = data_path("colormap.dat");
  File file = open_data_file(path);
  buffers.cmap.assign(kCmapAlloc, 0);
  cmap = buffers.cmap.data();
  const size_t got = std::fread(cmap, 1, kColormapBytes, file.get());
  if (got != kColormapBytes)
    file_failed(path, "holds " + std::to_string(got) + " bytes; the show needs " +
                          std::to_string(kColormapBytes));
}

// ---- the closing text ---------------------------------------------------

constexpr const char *kClosingText[] = {
    "snowfall: a winter night in 320 x 200, drawn in software\n\r",
    "Greetings go out to\n\r",
    "_______________________________________________________________________________\r\n",
    "   the trackers who wrote the music of the night sky \n\r",
    "   the coders who still count cycles \n\r",
    "   the pixel artists who paint with sixteen shades of blue \n\r",
    "Thanks to everyone we met along the way\n\r",
    "Stay warm, and see you at the next party.\n\r",
    "\n\r",
};

// ---- one frame ------------------------------------------------------------

std::span<const uint8_t, kScreenPixels> screen_frame() {
  return std::span<const uint8_t, kScreenPixels>(dblbuf, kScreenPixels);
}

// The smoothing pass from dblbuf into dblbu2, then the two swap.
void smooth_and_swap(SmoothVariant variant) {
  const auto pixels = static_cast<size_t>(flipsize);
  smooth_pass(variant, std::span(dblbu2, pixels), std::span(dblbuf, pixels),
              std::span(Izbuf, pixels), buffers.intensity, maxx + 1, maxy + 1);
  std::swap(dblbuf, dblbu2);
}

// After the swap, dblbu2 still holds the frame as it was before the
// smoothing pass until the next frame draws into it.
void present_frame() {
  state.frame = presented;
  state.stage = stage;
  state.fr = fr;
  state.shown = dblbuf;
  state.raw = dblbu2;
  state.depth = Izbuf;
  platform_present(screen_frame());
  ++presented;
}

void picture_stage_frame() {
  if (platform_poll_escape()) quit = 2;
  auto clock = std::chrono::steady_clock::now();
  std::copy_n(buffers.backdrop.data(), flipsize, dblbuf);
  snow_step(SnowVariant::slow);
  state.times.snow_us = lap_us(clock);
  smooth_and_swap(SmoothVariant::full_frame);
  state.times.smooth_us = lap_us(clock);
  move_picture_parts(kuvajuttu[std::max(picture_number - 1, 0)]);
  if (alivecount == 0) {
    if (picture_number < kPictures) {
      start_picture(picture_number, std::span<const uint8_t, kPictureBytes>(pimages[picture_number],
                                                                            kPictureBytes));
      ++picture_number;
    } else {
      quit = 1;
    }
  }
  present_frame();
}

// Past the last keyframe the window closes towards the centre, one step per
// frame in which at least one tick has passed.
void advance_keyframe() {
  const int32_t ticks = frameCount.exchange(0);
  state.ticks = ticks;
  fr += 0.25f * static_cast<float>(ticks);
  if (!(fr > static_cast<float>(Lastframe))) return;
  fr = static_cast<float>(Lastframe);
  ++closing_steps;
  set_camera_window(closing.x0, closing.y0, closing.x1, closing.y1, maxx + 1);
  closing.x0 += 2;
  closing.y0 += 1;
  closing.x1 -= 2;
  closing.y1 -= 1;
  if (closing_steps > 160) quit = 1;
}

void scene_stage_frame() {
  if (platform_poll_escape()) quit = 1;
  advance_keyframe();
  // draw_scene_frame, timed part by part
  auto clock = std::chrono::steady_clock::now();
  clear_frame_buffers();
  draw_scene_geometry(scene, draw_list, state.slot, fr);
  state.times.geometry_us = lap_us(clock);
  dump_polygons2();
  state.times.fill_us = lap_us(clock);
  snow_step(SnowVariant::fast);
  state.times.snow_us = lap_us(clock);
  smooth_and_swap(SmoothVariant::letterbox);
  state.times.smooth_us = lap_us(clock);
  present_frame();
}

// The picture stage ended with quit 1 (third picture gone: the scene stage
// follows) or 2 (Esc: straight to shut-down).
void hand_over() {
  picture_frames = presented;
  --quit;
  frameCount = 0;
  fr = 0.0f;
  if (quit != 0) {
    stage = ShowStage::closed;
    return;
  }
  closing = kLetterbox;
  closing_steps = 0;
  stage = ShowStage::scene;
  state.times = ShowFrameTimes{};
}

// ---- start-up -------------------------------------------------------------

// An 8-bit frame with its slack, filled with colour 255.
uint8_t *new_frame(std::vector<uint8_t> &frame) {
  frame.assign(static_cast<size_t>(kScreenPixels + kSlack), 255);
  return frame.data();
}

// The show sets up with the scene's first camera and flies its third; with
// fewer, the flight's camera is all zeros and the show stops on the camera
// message the show has always given. That message stays as it was on stdout;
// this line on stderr says why.
void explain_missing_cameras() {
  if (camcnt >= kShowCameras) return;
  platform_write_console(ConsoleStream::err,
                         "snowfall: toot.3ds has " + std::to_string(camcnt) +
                             (camcnt == 1 ? " camera" : " cameras") +
                             "; the show needs three (it sets up with the first and flies "
                             "the third)\n");
}

void load_scene() {
  SceneLoadOptions options;
  options.data_dir = data_dir.empty() ? "." : data_dir;
  std::string reason;
  scene = Load_3DS_Scene(data_path("toot.3ds").c_str(), options, &reason);
  if (scene) {
    explain_missing_cameras();
    return;
  }
  platform_write_console(ConsoleStream::err, "snowfall: " + reason + "\n");
  show_fail(ConsoleStream::out, "TOTALLY FATAL ERROR, DIE...\r\n");
}

void show_fatal_handler(std::string_view text) { show_fail(ConsoleStream::out, std::string(text)); }

} // namespace

void show_fail(ConsoleStream stream, const std::string &text, int status) {
  platform_close_display();
  platform_write_console(stream, text);
  throw ShowExit{status};
}

void show_start(const ShowConfig &config) {
  set_fatal_handler(show_fatal_handler);
  data_dir = config.data_dir;
  stage = ShowStage::startup;
  presented = 0;
  picture_frames = 0;
  picture_number = 0;
  state = ShowState{};

  Init_Setup();                                 // 1
  init_3d();                                    // 2
  load_scene();                                 // 3
  initialize(kScreenWidth, kScreenHeight, 8);   // 4
  Init_Music(data_path("poppi.xm"));            // 5
  read_colormap();                              // 6
  buffers.intensity.assign(kIntensityBytes, 0); // 7
  intensity = buffers.intensity.data();
  buffers.palette.fill(0); // entries the table lacks stay black
  decode_picture("paletti8.gif", buffers.intensity, buffers.palette);
  place_snow();                          // 8
  platform_set_palette(buffers.palette); // 9
  state.palette = buffers.palette.data();
  state.intensity = intensity;
  set_active_camera(0); // 10
  set_camera_window(0, 0, maxx, maxy - 1, maxx + 1);
  make_camera_matrix();
  buffers.depth.assign(static_cast<size_t>(kScreenPixels + kSlack / 2), 0); // 11
  Izbuf = buffers.depth.data();
  dblbu2 = new_frame(buffers.frame_b);
  new_frame(buffers.backdrop);
  dblbuf = new_frame(buffers.frame_a);
  draw_list = link_draw_chain(scene); // 12
  state.scene = scene;
  state.chain = draw_list;
  quit = 0; // 13
  activate_all(scene);
  flipsize = (maxx + 1) * (maxy + 1); // 14
  start_anim(scene);
  zclip = kSceneZclip;
  FARCLIP = kSceneFarclip;
  next_frame(scene); // 15
  set_scene_view(2); // 16
  frameCount = 0;
  imagepartcount = 0; // no parts left from an earlier run in this process
  alivecount = 0;
  quit = 0;
  for (int i = 0; i < kPictures; ++i) { // 17
    buffers.pictures[i].assign(kPictureBytes, 0);
    pimages[i] = buffers.pictures[i].data();
    decode_picture(kPictureFiles[i], buffers.pictures[i], std::span(pal8bit));
  }
  draw_scene_frame(scene, draw_list, 2, fr); // 18
  std::copy_n(dblbuf, flipsize, buffers.backdrop.data());
  Start_Music(); // 19
  quit = 0;      // 20
  picture_number = 0;
  stage = ShowStage::picture;
}

bool show_frame() {
  switch (stage) {
  case ShowStage::picture:
    picture_stage_frame();
    if (quit != 0) hand_over();
    break;
  case ShowStage::scene:
    scene_stage_frame();
    if (quit != 0) stage = ShowStage::closed;
    break;
  case ShowStage::startup:
  case ShowStage::closed:
    break;
  }
  return stage == ShowStage::picture || stage == ShowStage::scene;
}

bool show_skip_to(int frame) {
  bool more = stage == ShowStage::picture || stage == ShowStage::scene;
  while (more && presented < frame)
    more = show_frame();
  return more;
}

int show_shutdown() {
  Deinit_Music();
  de_initialize();
  for (const char *line : kClosingText)
    platform_write_console(ConsoleStream::out, line);
  stage = ShowStage::closed;
  return 0;
}

ShowStage show_stage() { return stage; }

const ShowState &show_state() { return state; }

int show_frames_presented() { return presented; }

int show_picture_frames() { return picture_frames; }

int show_scene_frames_at_one_tick() {
  // The first frame sees no tick (the count was reset at the hand-over), so
  // frame k draws keyframe (k - 1) / 4 and fr passes Lastframe on frame
  // 4 x Lastframe + 2, the closing window's first step; the 161st step ends
  // the stage.
  return static_cast<int>(std::max(Lastframe, 0)) * 4 + 162;
}
