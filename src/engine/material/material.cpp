/*
 * Keeps the material table and reads each material's texture through the GIF decoder into its
 * bitmap. set_texture_source picks the folder, the failure mode and the warning sink that every
 * later load_material uses, and reset_materials puts them back to the defaults. texture_read
 * records per slot whether the last load succeeded. pal8bit is overwritten by each decode.
 */
#include "engine/material/material.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "core/datafile.h"
#include "core/fatal.h"
#include "core/file.h"
#include "image/gif.h"
#include "scene/arena.h"

uint8_t pal8bit[768];

namespace {

TextureSource source;
bool texture_read[kMaxMaterials];

File open_for_reading(const std::string &path) { return open_file(path.c_str(), "rb"); }

void warn(const std::string &line) {
  if (source.warn) source.warn(line);
}

// A texture that cannot be used: fatal for the show, a warning and a blank
// bitmap for the tools.
void texture_failed(const Material &m, const std::string &why) {
  if (source.on_failure == TextureFailure::fatal) {
    const std::string message = std::string("Cannot read texture ") + m.mapname;
    error(2, message.c_str());
  }
  // In blank mode this also wipes any pixels a failed decode had already written.
  std::memset(m.texture, 0, kTextureBytes);
  warn(std::string("texture ") + m.mapname + ": " + why + "; using a blank bitmap");
}

} // namespace

void warn_on_stderr(std::string_view line) {
  std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(line.size()), line.data());
}

void set_texture_source(TextureSource s) { source = std::move(s); }

void set_material_text(char *field, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), kMaterialTextLength);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

int add_material(std::string_view name, std::string_view mapname) {
  // Slot 0 is never filled, so slots run from 1 to kMaxMaterials - 1; once matcnt reaches the top
  // slot the call returns 0 without allocating.
  if (matcnt < 0 || matcnt >= kMaxMaterials - 1) return 0;
  auto *m = static_cast<Material *>(scene_alloc(sizeof(Material)));
  if (!m) fatal_exit(""); // status 255 and no message
  ++matcnt;
  material[matcnt] = m;
  set_material_text(m->name, name);
  set_material_text(m->mapname, mapname);
  texture_read[matcnt] = false;
  return matcnt;
}

void add_builtin_materials() {
  add_material("DEFAULT", "DEFAULT.LBM");
  add_material("FLARE", "FLARE.LBM");
  add_material("REFLECTION", "SECREF.TGA");
}

void load_material(int slot) {
  if (slot <= 0 || slot >= kMaxMaterials || !material[slot]) return;
  Material &m = *material[slot];
  // Cleared before any early return, so a reload that fails does not keep reporting an earlier
  // success.
  texture_read[slot] = false;
  // Returns before allocating, so the material keeps whatever texture pointer it had.
  if (m.mapname[0] == '!') return;

  // Not zero-filled here: the decode writes the texture's pixels and the
  // rest is cleared after it (all of it when the texture cannot be used).
  m.texture = static_cast<uint8_t *>(scene_alloc_unfilled(kTextureBytes));
  if (!m.texture) error(1, "Out of memory loading material");

  const std::optional<std::string> path = find_data_file(source.dir, m.mapname);
  if (!path) return texture_failed(m, "no such file in " + source.dir);
  File file = open_for_reading(*path);
  if (!file) return texture_failed(m, "cannot open " + *path);

  const int result =
      decode(file.get(), std::span<uint8_t>(m.texture, kTextureBytes), std::span(pal8bit));
  const size_t written = last_decode_pixels();
  // Zeroes the bytes past the decoded pixels; a decode that wrote 1,000 pixels leaves the rest of
  // the bitmap at 0.
  std::memset(m.texture + written, 0, kTextureBytes - written);
  // A cut-short decode keeps its rows and still marks the slot as read; any other non-zero result
  // goes to texture_failed.
  if (result == kGifCutShort)
    warn(std::string("texture ") + m.mapname + ": " + gif_result_text(result) +
         "; keeping the rows decoded");
  else if (result != kGifOk)
    return texture_failed(m,
                          std::string("cannot decode ") + *path + ": " + gif_result_text(result));
  texture_read[slot] = true;
}

bool texture_was_read(int slot) { return slot > 0 && slot < kMaxMaterials && texture_read[slot]; }

void reset_materials() {
  source = TextureSource{};
  std::fill(std::begin(texture_read), std::end(texture_read), false);
  std::fill(std::begin(pal8bit), std::end(pal8bit), uint8_t{0});
}
