// The default show's scene as the benchmark programs draw it: loaded the way
// the driver's start-up loads it (the scene with its textures, the shading
// table and palette, the pictures), without the sound, with the show's
// scene-stage view and buffers of the show's sizes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "scene/scene.h"
#include "show/pictures.h"
#include "show/smooth.h"

// The folder of show data ("." unless --data names one) and the program's
// name for its messages.
extern std::string data_dir;
extern const char *program_name;

// The message on stderr and exit status 1.
[[noreturn]] void give_up(const std::string &text);

inline constexpr int kSlot = 2; // the show's scene camera

// Buffers and tables of the benchmark's own scene frame; the same sizes and
// the same steps as the driver's scene-stage frame.
struct OwnScene {
  SceneNode *head = nullptr;
  Object *chain = nullptr;
  std::vector<uint8_t> frame_a = std::vector<uint8_t>(kFramePixels + 16, 255);
  std::vector<uint8_t> frame_b = std::vector<uint8_t>(kFramePixels + 16, 255);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels + 8, kEmptyDepth);
  std::vector<uint8_t> screen = std::vector<uint8_t>(kFramePixels);
  std::vector<uint8_t> intensity = std::vector<uint8_t>(kIntensityBytes);
  std::array<uint8_t, 768> palette{};
  std::vector<uint8_t> pictures[kPictures];
};
extern OwnScene own;

// Loads everything into `own` after an engine reset and points dblbuf and
// Izbuf at its buffers; gives up with a message when a file is missing.
void load_own_scene();
