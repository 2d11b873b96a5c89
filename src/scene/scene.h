// The in-memory scene: the scene list of nodes, their meshes, keyframe tracks,
// the material, camera and light tables and the counters. The loader builds it
// once; the animation, the drawing and the rasterizer read it every frame.
// All lengths are in scene units: file units times 0.05.
#pragma once

#include <cstdint>

#include "scene/math/math3d.h"
#include "scene/view.h"

inline constexpr int kNoNode = 0xffff;   // node id / parent id meaning "none"
inline constexpr int kMaxMaterials = 30; // slot 0 unused, slots 1..29
inline constexpr int kMaxCameras = 4;
inline constexpr int kMaxLights = 1;
inline constexpr int kNodeNameSize = 255;
inline constexpr int kTextureBytes = 256 * 256;

// The frame stamp of a vertex that has never been transformed: the loader
// stamps every vertex with it, and the drawing's frame counter starts at 0
// and counts up, never taking this value, so such a vertex is always
// transformed before it is used.
inline constexpr int32_t kNeverTransformed = -1;

struct Quaternion {
  double x, y, z, w; // vector part first; identity is (0, 0, 0, 1)
};

struct alignas(16) Vertex {
  float x, y, z, xy; // object space, xy = x * y
  float cx, cy, cz;  // camera space, written each frame
  float nx, ny, nz;  // unit vertex normal (not read by the drawing)
  float sx, sy;      // screen position
  int32_t frame;     // frame counter at the last transform
  uint8_t clip;      // 1: projected (cz >= zclip); 2: behind the near plane
  float u, v;        // texture coordinates in texels
  float uz, vz;      // u * iz, v * iz
  float iz;          // reciprocal depth
};

// The view's projection constants, as project_vertex reads them.
struct Projection {
  float zscaler, zclip, xscaler, yscaler, sxcenter, sycenter;
};
inline Projection current_projection() {
  return {zscaler, zclip, xscaler, yscaler, sxcenter, sycenter};
}

// Projects a vertex whose camera-space position is set: the reciprocal depth,
// then, on or beyond the near plane, clip 1 with the screen position and the
// texture coordinates divided by depth; behind it, clip 2 and nothing more.
// The object drawing and the near-plane clip stage both project through this,
// so a corner cut onto the plane lands where a drawn vertex there would. The
// object drawing passes the constants as a copy taken once per object, which
// the compiler can keep in registers across the stores into the vertex.
inline void project_vertex(Vertex &v, const Projection &p) {
  v.iz = 1.0f / (v.cz * p.zscaler);
  v.clip = 2;
  if (v.cz >= p.zclip) {
    v.clip = 1;
    v.sx = v.cx * p.xscaler * v.iz + p.sxcenter;
    v.sy = v.cy * p.yscaler * v.iz + p.sycenter;
    v.uz = v.u * v.iz;
    v.vz = v.v * v.iz;
  }
}
inline void project_vertex(Vertex &v) { project_vertex(v, current_projection()); }

struct alignas(16) Face {
  Vertex *vert[3];              // corners P0, P1, P2
  uint8_t *texture;             // the material's bitmap, copied at load
  Face *next;                   // next face of the same object
  Face *znext;                  // next face in the same depth bucket
  float nx, ny, nz;             // unit normal, object space
  float tnx, tny, tnz;          // normal in camera space; the drawing writes only tnz
  float ua, va, ub, vb, uc, vc; // texture coordinates after the seam correction
  uint32_t ia, ib, ic;          // vertex indices as read from the file
  int16_t mat;                  // material slot; 1 until a material group names another
  uint8_t wrap;                 // 0x08: wraps in U; 0x10: wraps in V
  int32_t uwrap, vwrap;         // texture-width offsets of the seam correction
};

inline constexpr uint8_t kWrapU = 0x08;
inline constexpr uint8_t kWrapV = 0x10;

struct Object {
  uint32_t facecnt;
  uint32_t vertcnt;
  Matrix imatrix; // inverse of matrix
  Matrix matrix;  // object-to-world, from the file's local coordinate system
  uint8_t active; // drawn only while non-zero
  Vector bbmin;
  Vector bbmax;
  Face **faces;   // facecnt entries, file order
  Vertex **verts; // vertcnt entries, file order
  Object *next;   // the draw chain
};

struct Light {
  Vector pos;
  Vector target;
  float falloff; // degrees; 45.0 when read
};

struct PosKey {
  float frame;
  float x, y, z;
  float w; // stays 0
  PosKey *next, *prev;
};

struct RotKey {
  float frame;
  Quaternion q; // absolute rotation at this key
  RotKey *next, *prev;
};

struct RollKey {
  float frame;
  float roll;
  RollKey *next, *prev;
};

struct Track {
  PosKey *poskeys;
  RotKey *rotkeys;
  PosKey *scalekeys;
  PosKey *targetkeys;
  RollKey *rollkeys;
  float lastframe; // frame time of the results below; -1.0 after loading
  PosKey *curpos;
  RotKey *currot;
  PosKey *curscale;
  PosKey *curtarget;
  RollKey *curroll;
  Vector pos;
  Vector scale;
  Vector target;
  Quaternion rot;
  float roll;
};

struct Material {
  char name[21];    // at most 19 characters stored
  char mapname[40]; // at most 19 characters stored; "!..." means no texture
  uint8_t *texture; // 256 x 256 bitmap, or null
};

struct SceneNode {
  char name[kNodeNameSize];
  Object *object;
  Camera *camera;
  Light *light;
  int32_t id;
  int32_t parent;
  Track *track;
  SceneNode *next;
};

// Global tables and counters.
extern Material *material[kMaxMaterials];
extern int32_t matcnt;
extern int32_t objcnt;
extern int32_t camcnt;
extern Light light[kMaxLights];
extern int32_t lightcnt;
extern int32_t Firstframe, Lastframe;

// The bitmap of a face's material, or null when its slot is out of range,
// empty, or has no texture. The object drawing files no face without one;
// the filler reads it.
inline const uint8_t *texture_of(const Face &face) {
  if (face.mat < 0 || face.mat >= kMaxMaterials) return nullptr;
  const Material *m = material[face.mat];
  return m ? m->texture : nullptr;
}

// A zero-filled node with id and parent 0xffff, put in front of `head`.
// Out of memory ends the program with status 255 and no message.
SceneNode *newscene(SceneNode *head);
// Counts and returns a zero-filled Object ("OUT OF MEMORY!\n" on failure).
Object *newobject();
// Appends a zero-filled Vertex / Face and returns its index (the old count).
int newvert(Object *obj);
int newface(Object *obj);
// Smallest and largest corner over the vertices, each with its own xy.
void Make_BBox(Object *obj);
// Sets active on the Object of every node from head to the end of the list.
void activate_all(SceneNode *head);

// Frees everything the loads made and puts the tables, counters, cameras and
// clip globals back to their start state. Tests, fuzz targets and tools only.
void reset_scene_records();
