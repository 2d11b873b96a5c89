/*
 * Shared loading for the benchmark programs: load_own_scene resets the engine, reads the scene,
 * the shading table with its palette and the pictures from data_dir into the global `own`, then
 * links the draw chain, starts the animation, sets the clip distances and camera view, and points
 * dblbuf and Izbuf at own's buffers. Any file that cannot be opened or decoded ends the program
 * through give_up, so callers never continue with a partial load. data_dir has to be set before
 * the call.
 */
#include "own_scene.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/datafile.h"
#include "core/file.h"
#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "image/gif.h"
#include "scene/view.h"
#include "show/snow.h"

// Relative, so by default the data is looked up in the working folder.
std::string data_dir = ".";
OwnScene own;

void give_up(const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", program_name, text.c_str());
  std::exit(1);
}

namespace {

std::string data_path(const char *name) { return data_file_path(data_dir, name); }

void decode_file(const char *name, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette) {
  const std::string path = data_path(name);
  File file = open_file(path.c_str(), "rb");
  if (!file) give_up("cannot open " + path + " (run in a folder of show data or give --data DIR)");
  const int result = decode(file.get(), pixels, palette);
  // Any decode result other than kGifOk is fatal, with the decoder's text for it.
  if (result != kGifOk) give_up(path + ": " + gif_result_text(result));
}

} // namespace

// The scene, its textures, the shading table, the palette and the pictures,
// the way the driver's start-up reads them, without the sound.
void load_own_scene() {
  engine_reset();
  init_3d();
  set_display_geometry();
  SceneLoadOptions options;
  options.data_dir = data_dir;
  std::string reason;
  own.head = Load_3DS_Scene(data_path("toot.3ds").c_str(), options, &reason);
  if (!own.head) give_up(reason);
  // This picture's pixels become the intensity table, and its palette becomes own.palette.
  decode_file("paletti8.gif", own.intensity, own.palette);
  // The three pictures' palettes are decoded and discarded.
  std::array<uint8_t, 768> ignored{};
  const char *const names[kPictures] = {"code.gif", "gfx.gif", "tune.gif"};
  for (int i = 0; i < kPictures; ++i) {
    // Sized and zeroed before decoding so the span handed to decode covers a whole picture.
    own.pictures[i].assign(kPictureBytes, 0);
    decode_file(names[i], own.pictures[i], ignored);
  }
  own.chain = link_draw_chain(own.head);
  activate_all(own.head);
  start_anim(own.head);
  zclip = kSceneZclip;
  FARCLIP = kSceneFarclip;
  next_frame(own.head);
  set_scene_view(kSlot);
  // frame_a is the first draw buffer; smoothing passes later alternate it with frame_b.
  dblbuf = own.frame_a.data();
  Izbuf = own.depth.data();
  place_snow();
}
