#include "scene/scene.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "scene/arena.h"

Material *material[kMaxMaterials];
int32_t matcnt;
int32_t objcnt;
int32_t camcnt;
Light light[kMaxLights];
int32_t lightcnt;
int32_t Firstframe, Lastframe;

namespace {

template <typename T> T *alloc_record_or_die() {
  auto *record = static_cast<T *>(scene_alloc(sizeof(T)));
  if (!record) fatal_exit(kOutOfMemoryText);
  return record;
}

// Vertex and Face records come from slabs of kSlabRecords, so that a scene
// of thousands makes a few allocations instead of one per record (and the
// records of an object lie together in memory). A slab is not zero-filled
// as a whole: each record is, as it is handed out, which costs a few stores
// instead of a memset over the slab. A slab of a load that has been freed is
// never used again.
constexpr std::size_t kSlabRecords = 64;

template <typename T> struct RecordSlab {
  T *next = nullptr;
  std::size_t left = 0;
  std::size_t made_in = 0; // scene_free_count() when the slab was made
};

template <typename T> T *slab_record_or_die(RecordSlab<T> &slab) {
  if (slab.left == 0 || slab.made_in != scene_free_count()) {
    slab.next = static_cast<T *>(scene_alloc_unfilled(sizeof(T) * kSlabRecords));
    if (!slab.next) fatal_exit(kOutOfMemoryText);
    slab.left = kSlabRecords;
    slab.made_in = scene_free_count();
  }
  --slab.left;
  T *record = slab.next++;
  std::memset(static_cast<void *>(record), 0, sizeof(T));
  return record;
}

RecordSlab<Vertex> vertex_slab;
RecordSlab<Face> face_slab;

// Grows a pointer array to hold `count` entries plus one spare, keeping the
// old entries. The array is sized in powers of two, so that one grown an
// entry at a time is resized only when the count reaches a power of two.
template <typename T> T **grow_pointer_array(T **array, uint32_t count) {
  if (array && (count & (count - 1)) != 0) return array; // not a power of two
  const std::size_t entries = std::bit_ceil(std::size_t(count) + 1);
  auto *grown = static_cast<T **>(scene_realloc(array, entries * sizeof(T *)));
  if (!grown) fatal_exit(kOutOfMemoryText);
  return grown;
}

} // namespace

SceneNode *newscene(SceneNode *head) {
  auto *node = static_cast<SceneNode *>(scene_alloc(sizeof(SceneNode)));
  if (!node) fatal_exit(""); // ends with status 255 and no message
  node->id = kNoNode;
  node->parent = kNoNode;
  node->next = head;
  return node;
}

Object *newobject() {
  ++objcnt;
  return alloc_record_or_die<Object>();
}

int newvert(Object *obj) {
  const uint32_t index = obj->vertcnt++;
  obj->verts = grow_pointer_array(obj->verts, obj->vertcnt);
  obj->verts[index] = slab_record_or_die(vertex_slab);
  return static_cast<int>(index);
}

int newface(Object *obj) {
  const uint32_t index = obj->facecnt++;
  obj->faces = grow_pointer_array(obj->faces, obj->facecnt);
  obj->faces[index] = slab_record_or_die(face_slab);
  return static_cast<int>(index);
}

void Make_BBox(Object *obj) {
  if (obj->vertcnt == 0) return;
  const Vertex &first = *obj->verts[0];
  obj->bbmin = obj->bbmax = Vector{first.x, first.y, first.z, first.xy};
  for (uint32_t i = 0; i < obj->vertcnt; ++i) {
    const Vertex &v = *obj->verts[i];
    if (v.x > obj->bbmax.x) obj->bbmax.x = v.x;
    if (v.x < obj->bbmin.x) obj->bbmin.x = v.x;
    if (v.y > obj->bbmax.y) obj->bbmax.y = v.y;
    if (v.y < obj->bbmin.y) obj->bbmin.y = v.y;
    if (v.z > obj->bbmax.z) obj->bbmax.z = v.z;
    if (v.z < obj->bbmin.z) obj->bbmin.z = v.z;
  }
  obj->bbmin.xy = obj->bbmin.x * obj->bbmin.y;
  obj->bbmax.xy = obj->bbmax.x * obj->bbmax.y;
}

void activate_all(SceneNode *head) {
  for (SceneNode *node = head; node; node = node->next)
    if (node->object) node->object->active = 1;
}

void reset_scene_records() {
  scene_free_all();
  for (Material *&m : material)
    m = nullptr;
  matcnt = objcnt = camcnt = lightcnt = 0;
  for (Light &l : light)
    l = Light{};
  Firstframe = Lastframe = 0;
  reset_view();
}
