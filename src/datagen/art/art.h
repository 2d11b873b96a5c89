// The show's look, as files: the palette and shading table ("paletti8.gif"),
// the colour map ("colormap.dat"), the three credit pictures and the textures
// (textures.h). Every generator returns the same bytes on every call and every
// run: nothing here reads a clock or depends on the host.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "datagen/art/colormap.h"
#include "datagen/art/pictures.h"
#include "datagen/art/textures.h"

namespace art {

inline constexpr std::string_view kPaletteFile = "paletti8.gif";
inline constexpr std::string_view kColormapFile = "colormap.dat";

// "paletti8.gif": the show's palette as its global colour table, the 512 x 512
// shading table as its pixels.
std::vector<uint8_t> make_palette_gif();

// The credit picture named `file` ("code.gif", "gfx.gif" or "tune.gif");
// empty for any other name.
std::vector<uint8_t> make_credit_gif(std::string_view file);

} // namespace art
