// Materials and their textures: the built-in materials, the material table's
// slots, and load_material, which reads a material's texture picture (always
// a GIF, whatever its extension) from the data folder into a 256 x 256 bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scene/scene.h"

// The palette of the last picture decoded: 256 entries of three 6-bit
// components. Every texture load overwrites it.
extern uint8_t pal8bit[768];

inline constexpr int kMaterialTextLength = 19; // characters kept of a name or map name

// What becomes of a texture that cannot be opened or decoded (decoder result
// -10 or -20): the show ends through error(2, "Cannot read texture <name>");
// inspection tools warn and keep a blank (all zero) bitmap.
enum class TextureFailure { fatal, blank };

// Receives one warning line, without its line break.
using WarningSink = void (*)(std::string_view line);

// Writes "warning: <line>" on stderr.
void warn_on_stderr(std::string_view line);

// Where load_material finds texture files and how it treats failures.
struct TextureSource {
  std::string dir = "."; // the data folder
  TextureFailure on_failure = TextureFailure::fatal;
  WarningSink warn = warn_on_stderr;
};
void set_texture_source(TextureSource source);

// Copies at most the first 19 characters of `text` into a material string.
void set_material_text(char *field, std::string_view text);

// Appends a zero-filled material in the next slot (matcnt + 1) with the given
// name and map file name and returns the slot; 0 when all 29 slots are taken.
// A failed allocation ends the program with status 255 and no message.
int add_material(std::string_view name, std::string_view mapname);

// Appends DEFAULT (DEFAULT.LBM), FLARE (FLARE.LBM) and REFLECTION (SECREF.TGA).
void add_builtin_materials();

// Reads the texture of the material in `slot`. A map name starting with '!'
// means no texture. Out of memory: error(1, "Out of memory loading material").
void load_material(int slot);

// True when load_material decoded the slot's texture with result 0 or -30
// (cut short: the rows decoded so far are kept).
bool texture_was_read(int slot);

// Forgets the texture results and puts the default texture source back.
void reset_materials();
