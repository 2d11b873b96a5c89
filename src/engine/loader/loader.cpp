/*
 * Reads a 3DS scene file, from disk or from memory, into the engine's scene. A flat walk over its
 * chunks builds the node list (newest node at the head), the Objects with their vertices, faces
 * and mappings, and the material, light and camera tables; the meshes are then checked and placed,
 * the materials loaded and the meshes finished. All handlers share one WalkState, so chunk order
 * matters: vertex, face and mapping lists go to the Object made by the last mesh chunk, and
 * material names go to the last material block. A refusal anywhere is thrown as SceneRefused, and
 * load_3ds_scene_bytes turns it into a null result and a reason.
 */
#include "engine/loader/loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/file.h"
#include "core/strings.h"
#include "engine/camera/camera.h"
#include "engine/loader/walk.h"

namespace {

constexpr uint16_t kMainChunk = 0x4D4D;

// ---- Node names ------------------------------------------------------------

std::string name_of(const SceneNode *node) { return std::string(node->name); }

} // namespace

// Keeps at most kNodeNameSize - 1 bytes so the terminator always fits; a longer name is cut, not
// refused.
void set_node_name(SceneNode *node, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), kNodeNameSize - 1);
  std::memcpy(node->name, text.data(), n);
  node->name[n] = '\0';
}

// Each added node gets the next age, and by_name_ keeps the nodes of one name ordered by age, so
// the node added last is the one found.
void NodeIndex::add(SceneNode *node) {
  const uint64_t age = next_age_++;
  age_[node] = age;
  by_name_[name_of(node)][age] = node;
}

// A node that was never added is only renamed. Otherwise its entry moves to the new name under its
// old age, so its rank among same-named nodes follows when it was added; an old name left with no
// nodes is dropped.
void NodeIndex::rename(SceneNode *node, std::string_view name) {
  const auto found = age_.find(node);
  if (found == age_.end()) return set_node_name(node, name);
  const auto old = by_name_.find(name_of(node));
  if (old != by_name_.end()) {
    old->second.erase(found->second);
    if (old->second.empty()) by_name_.erase(old);
  }
  set_node_name(node, name);
  by_name_[name_of(node)][found->second] = node;
}

SceneNode *NodeIndex::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  if (it == by_name_.end() || it->second.empty()) return nullptr;
  return std::prev(it->second.end())->second; // the newest: first from the head
}

namespace {

// ---- Editor chunks ---------------------------------------------------------

void material_block(WalkState &w) {
  // add_material returns 0 when no slot is free. The block is then counted as surplus and
  // current_material is null, so the block's name and map chunks are read and dropped.
  const int slot = add_material("", "DEFAULT.LBM");
  if (slot == 0) ++w.surplus_materials;
  w.current_material = slot ? material[slot] : nullptr;
}

void material_name(WalkState &w) {
  const std::string name = w.in.str();
  if (w.current_material) set_material_text(w.current_material->name, name);
}

void map_file_name(WalkState &w) {
  const std::string name = w.in.str();
  if (w.current_material) set_material_text(w.current_material->mapname, name);
}

void named_object(WalkState &w) {
  const std::string name = w.in.str();
  // Each named object pushes a new node at the head and indexes it, so a keyframer header with the
  // same name finds the newest one.
  w.head = newscene(w.head);
  set_node_name(w.head, name);
  w.names.add(w.head);
}

void triangle_mesh(WalkState &w) {
  if (!w.head) return; // a mesh outside any named object has nowhere to go
  w.head->object = newobject();
  w.object = w.head->object;
}

// A count of records of `record_size` bytes, cut where the chunk ends.
uint32_t records_in_chunk(const ChunkReader &in, uint32_t count, std::size_t record_size) {
  return static_cast<uint32_t>(std::min<std::size_t>(count, in.remaining() / record_size));
}

// After a list cut at the chunk's end, whatever is left of the chunk is too
// short for a record and would only be misread as a chunk header.
void end_cut_list(ChunkReader &in, uint32_t count, uint32_t read) {
  if (read < count) in.seek(in.chunk().end());
}

void vertex_list(WalkState &w, const ChunkHeader &h) {
  const uint32_t count = w.in.u16();
  const uint32_t n = records_in_chunk(w.in, count, 12);
  Object *obj = w.object;
  if (obj) {
    // Reset, so a second vertex list for the same Object starts again at index 0 rather than
    // appending; its header also replaces the first one in vertex_lists.
    obj->vertcnt = 0;
    w.vertex_lists[obj] = h;
  }
  const std::span<const uint8_t> list = w.in.take(std::size_t{n} * 12);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *at = list.data() + std::size_t{i} * 12;
    // Values are checked even when there is no Object, so a non-finite value refuses the file
    // either way.
    const float x = finite(w.in, ChunkReader::load_f32(at), "a vertex value");
    const float y = finite(w.in, ChunkReader::load_f32(at + 4), "a vertex value");
    const float z = finite(w.in, ChunkReader::load_f32(at + 8), "a vertex value");
    if (!obj) continue;
    const int index = newvert(obj); // grows the array: index it afterwards
    Vertex &v = *obj->verts[index];
    v.x = x;
    v.y = y;
    v.z = z;
    // The fast transform subtracts this product (see ObjectTransform::vertex_scalar), so it is
    // stored once here rather than worked out per frame.
    v.xy = x * y;
    v.frame = 0; // counts the faces that use the vertex, after the walk
  }
  end_cut_list(w.in, count, n);
}

void face_list(WalkState &w, const ChunkHeader &h) {
  const uint32_t count = w.in.u16();
  const uint32_t n = records_in_chunk(w.in, count, 8);
  Object *obj = w.object;
  if (obj) {
    obj->facecnt = 0;
    w.face_lists[obj] = h;
  }
  const std::span<const uint8_t> list = w.in.take(std::size_t{n} * 8);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *at = list.data() + std::size_t{i} * 8;
    const uint16_t a = ChunkReader::load16(at), b = ChunkReader::load16(at + 2),
                   c = ChunkReader::load16(at + 4), flags = ChunkReader::load16(at + 6);
    if (!obj) continue;
    const int index = newface(obj);
    Face &f = *obj->faces[index];
    f.ia = a;
    f.ib = b;
    f.ic = c;
    f.mat = 1;
    f.wrap = static_cast<uint8_t>(flags & (kWrapU | kWrapV));
  }
  end_cut_list(w.in, count, n);
}

// The first slot whose name equals the group's (its first 19 characters);
// DEFAULT's slot 1 when none does.
int16_t material_number(const std::string &group_name) {
  // The group name is cut the same way a stored name is, so a long name still matches. When two
  // slots share a name, the lower slot wins.
  char name[kMaterialTextLength + 1];
  set_material_text(name, group_name);
  const int last = std::min(matcnt, kMaxMaterials - 1);
  for (int slot = 1; slot <= last; ++slot)
    if (material[slot] && xstrcmp(material[slot]->name, name)) return static_cast<int16_t>(slot);
  return 1;
}

void face_material(WalkState &w) {
  const int16_t mat = material_number(w.in.str());
  const uint32_t count = w.in.u16();
  const uint32_t n = records_in_chunk(w.in, count, 2);
  const std::span<const uint8_t> list = w.in.take(std::size_t{n} * 2);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t face = ChunkReader::load16(list.data() + std::size_t{i} * 2);
    // Indices at or past facecnt are read and dropped, and so is the whole list when there is no
    // current Object.
    if (w.object && face < w.object->facecnt) w.object->faces[face]->mat = mat;
  }
  end_cut_list(w.in, count, n);
}

// Texels, V flipped, rounded toward zero.
float mapping_texels(const ChunkReader &in, float stored, float scale) {
  const float t = std::trunc(stored * scale);
  if (!std::isfinite(t)) refuse(in.chunk(), "a mapping coordinate is not a finite number");
  return t;
}

void mapping_list(WalkState &w) {
  const uint32_t count = w.in.u16();
  const uint32_t n = records_in_chunk(w.in, count, 8);
  const std::span<const uint8_t> list = w.in.take(std::size_t{n} * 8);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *at = list.data() + std::size_t{i} * 8;
    const float u = mapping_texels(w.in, ChunkReader::load_f32(at), 256.0f);
    const float v = mapping_texels(w.in, ChunkReader::load_f32(at + 4), -256.0f);
    // Record i maps vertex i. Records past the vertex count are dropped, but only after their
    // values have been checked.
    if (w.object && i < w.object->vertcnt) {
      w.object->verts[i]->u = u;
      w.object->verts[i]->v = v;
    }
  }
  end_cut_list(w.in, count, n);
}

void local_system(WalkState &w) {
  Matrix m;
  // Identity first, so the fourth column keeps its identity values. The file gives the three axes,
  // which are stored as columns, and then the origin, which is stored as row 3, the translation
  // row.
  IdentityMatrix(m);
  for (int axis = 0; axis < 3; ++axis) // the axes become the columns
    for (int row = 0; row < 3; ++row)
      m.m[row][axis] = read_finite(w.in, "a local coordinate system value");
  for (int col = 0; col < 3; ++col)
    m.m[3][col] = read_finite(w.in, "a local coordinate system value");
  if (!w.object) return;
  MCopy(w.object->matrix, m);
  MInvers(w.object->imatrix, w.object->matrix);
}

void light_object(WalkState &w) {
  // Read before the head check, so the reader moves past the chunk's data and a non-finite value
  // refuses the file even when there is no node.
  const float x = read_finite(w.in, "a light value");
  const float y = read_finite(w.in, "a light value");
  const float z = read_finite(w.in, "a light value");
  if (!w.head) return;
  if (lightcnt < 0 || lightcnt >= kMaxLights) {
    ++w.surplus_lights;
    return;
  }
  Light &l = light[lightcnt];
  l.pos = Vector{to_scene_units(x), to_scene_units(y), to_scene_units(z), 0.0f};
  l.pos.xy = l.pos.x * l.pos.y;
  l.falloff = 45.0f;
  w.head->light = &l;
  ++lightcnt;
}

void camera_object(WalkState &w) {
  float v[8];
  for (float &f : v)
    f = read_finite(w.in, "a camera value");
  if (!w.head) return;
  if (camcnt < 0 || camcnt >= kMaxCameras) {
    ++w.surplus_cameras;
    return;
  }
  // The global camera points at the new slot before the calls below, which take no camera
  // argument.
  camera = &cameras[camcnt++];
  w.head->camera = camera;
  camera->pos = Vector{to_scene_units(v[0]), to_scene_units(v[1]), to_scene_units(v[2]), 0.0f};
  camera->target = Vector{to_scene_units(v[3]), to_scene_units(v[4]), to_scene_units(v[5]), 0.0f};
  camera->bank = v[6];
  camera->dirty = 1;
  set_camera_vars();
  camera->up = Vector{0.0f, 0.0f, -1.0f, 0.0f};
  camera->dirty = 1;
  set_camera_lens(v[7]);
  // The window spans the whole display, from 0, 0 to maxx, maxy, so maxx and maxy must be set
  // before loading.
  set_camera_window(0, 0, maxx, maxy, maxx + 1);
  camera->dirty = 1;
}

// ---- The walk --------------------------------------------------------------

// One chunk: the ids are tested in a fixed order and every match runs its
// handler. The editor-data handler reads the following header in place of its
// own, so the chunk right after it is recognised only by a later test.
void dispatch(WalkState &w, ChunkHeader h) {
  // skip stays true unless a handler read the chunk, and an unread chunk is passed over whole,
  // children included. A handler that reads leaves the reader just after its data, so a
  // container's children are walked as the chunks that follow.
  bool skip = true;
  w.in.enter(h);
  switch (h.id) {
  case 0xA000:
    material_name(w), skip = false;
    break;
  case 0xA200:
    skip = false;
    break;
  case 0xA300:
    map_file_name(w), skip = false;
    break;
  case 0xAFFF:
    material_block(w), skip = false;
    break;
  default:
    break;
  }
  // The header read here is handled in place of 0x3D3D. If it is not recognised, only that chunk
  // is skipped, and the walk goes on inside 0x3D3D.
  if (h.id == 0x3D3D && w.in.pos() < w.in.size()) {
    h = w.in.header();
    w.in.enter(h);
    skip = true;
  }
  switch (h.id) {
  case 0x4000:
    named_object(w), skip = false;
    break;
  case 0x4100:
    triangle_mesh(w), skip = false;
    break;
  case 0x4110:
    vertex_list(w, h), skip = false;
    break;
  case 0x4120:
    face_list(w, h), skip = false;
    break;
  case 0x4130:
    face_material(w), skip = false;
    break;
  case 0x4140:
    mapping_list(w), skip = false;
    break;
  case 0x4160:
    local_system(w), skip = false;
    break;
  case 0x4600:
    light_object(w), skip = false;
    break;
  case 0x4700:
    camera_object(w), skip = false;
    break;
  default:
    if (handle_keyframer_chunk(w, h)) skip = false;
    break;
  }
  if (skip) w.in.seek(h.end());
}

void walk(WalkState &w, std::size_t end) {
  // Each step moves the reader forward by at least the 6 header bytes, so the loop ends.
  while (w.in.pos() < end)
    dispatch(w, w.in.header());
}

void warn_about_surplus(const WalkState &w, std::string_view name, WarningSink warn) {
  if (!warn) return;
  const auto line = [&](int count, const char *what, const char *table) {
    // For example, 2 surplus cameras give "name: 2 cameras beyond the 4 camera slots ignored"; a
    // zero count gives no line.
    if (count == 0) return;
    warn(std::string(name) + ": " + std::to_string(count) + " " + what + " beyond the " + table +
         " ignored");
  };
  line(w.surplus_materials, w.surplus_materials == 1 ? "material" : "materials",
       "29 material slots");
  line(w.surplus_cameras, w.surplus_cameras == 1 ? "camera" : "cameras", "4 camera slots");
  line(w.surplus_lights, w.surplus_lights == 1 ? "light" : "lights", "1 light slot");
}

SceneNode *load(std::span<const uint8_t> bytes, std::string_view name,
                const SceneLoadOptions &options) {
  objcnt = 0;
  lightcnt = 0;
  // The id is read little-endian from the first two bytes before any header is read, so a short or
  // foreign file gets this plain reason.
  if (bytes.size() < 2 || (bytes[0] | (bytes[1] << 8)) != kMainChunk)
    throw SceneRefused{"not a 3DS scene file (its first chunk id is not 0x4D4D)"};

  WalkState w(bytes);
  const ChunkHeader main = w.in.header();
  // The built-in materials come first, and current_material starts at slot matcnt (clamped to the
  // table), so a material name chunk that comes before any material block renames that slot.
  add_builtin_materials();
  w.current_material = matcnt > 0 ? material[std::min(matcnt, kMaxMaterials - 1)] : nullptr;
  walk(w, main.end());
  warn_about_surplus(w, name, options.warn);
  if (!w.head) throw SceneRefused{"the file holds no object, camera, light or keyframer node"};

  check_and_place_meshes(w);
  set_texture_source(TextureSource{options.data_dir, options.texture_failure, options.warn});
  const int last = std::min(matcnt, kMaxMaterials - 1);
  for (int slot = 1; slot <= last; ++slot)
    load_material(slot);
  finish_meshes(w.head);
  return w.head;
}

} // namespace

namespace {

// An allocator whose construction without a value leaves a byte as it is, so
// that a buffer a read is about to fill is not zero-filled first.
template <typename T> struct NoFillAllocator : std::allocator<T> {
  using value_type = T;
  NoFillAllocator() = default;
  template <typename U> NoFillAllocator(const NoFillAllocator<U> &) noexcept {}
  // Construction without a value default-initialises, which leaves a uint8_t as it was, so resize
  // does not zero the buffer that fread is about to fill.
  template <typename U> void construct(U *at) noexcept { ::new (static_cast<void *>(at)) U; }
  template <typename U, typename... Args> void construct(U *at, Args &&...args) {
    ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
  }
};
using ReadBuffer = std::vector<uint8_t, NoFillAllocator<uint8_t>>;

} // namespace

SceneNode *load_3ds_scene_bytes(std::span<const uint8_t> bytes, std::string_view name,
                                const SceneLoadOptions &options, std::string *reason) {
  try {
    return load(bytes, name, options);
  } catch (const SceneRefused &refused) {
    if (reason) *reason = std::string(name) + ": " + refused.reason;
    return nullptr;
  }
}

SceneNode *Load_3DS_Scene(const char *filename, const SceneLoadOptions &options,
                          std::string *reason) {
  const auto fail = [&](const std::string &why) -> SceneNode * {
    if (reason) *reason = std::string(filename) + ": " + why;
    return nullptr;
  };
  std::error_code ec;
  if (!std::filesystem::exists(filename, ec)) return fail("no such file");
  if (!std::filesystem::is_regular_file(filename, ec)) return fail("not a regular file");
  const File file = open_file(filename, "rb");
  if (!file) return fail(std::string("cannot open: ") + std::strerror(errno));
  // Read straight into one buffer of the file's size and a byte more (which
  // finds the end without growing it); it grows if the file has grown.
  const std::uintmax_t size_hint = std::filesystem::file_size(filename, ec);
  // For a 1000-byte file the buffer is 1001 bytes. The first read gets 1000, the second asks for
  // the spare byte, gets 0 and ends the loop with no resize. An unknown size, or one over SIZE_MAX
  // / 2, starts at 65536 bytes.
  ReadBuffer bytes(ec || size_hint > SIZE_MAX / 2 ? 65536
                                                  : static_cast<std::size_t>(size_hint) + 1);
  std::size_t used = 0;
  for (;;) {
    // A full buffer doubles, so a file that grew after its size was taken is still read whole.
    if (used == bytes.size()) bytes.resize(2 * bytes.size());
    const std::size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
    used += got;
    // fread returns 0 both at the end of the file and on an error; ferror below tells the two
    // apart.
    if (got == 0) break;
  }
  if (std::ferror(file.get())) return fail(std::string("read error: ") + std::strerror(errno));
  bytes.resize(used);
  return load_3ds_scene_bytes(bytes, filename, options, reason);
}
