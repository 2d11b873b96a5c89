// The work on every mesh after the walk: the origin to scene units, the
// vertices into object space, the bounding box, the faces' corners, textures
// and normals, the vertex normals and the texture seam correction.
#include <cmath>
#include <string>

#include "engine/loader/walk.h"

namespace {

[[noreturn]] void refuse_face_index(const WalkState &w, const Object &obj, uint32_t i) {
  const Face &f = *obj.faces[i];
  const uint32_t index = f.ia >= obj.vertcnt ? f.ia : f.ib >= obj.vertcnt ? f.ib : f.ic;
  const auto chunk = w.face_lists.find(&obj);
  refuse(chunk != w.face_lists.end() ? chunk->second : ChunkHeader{0x4120, 0, 0},
         "face " + std::to_string(i) + " names vertex " + std::to_string(index) +
             " of a mesh with " + std::to_string(obj.vertcnt) + " vertices");
}

void check_face_indices(const WalkState &w, const Object &obj) {
  const uint32_t count = obj.vertcnt;
  for (uint32_t i = 0; i < obj.facecnt; ++i) {
    const Face &f = *obj.faces[i];
    if (f.ia >= count || f.ib >= count || f.ic >= count) refuse_face_index(w, obj, i);
  }
}

// Scales the origin and maps every vertex by imatrix into object space, in
// scene units. imatrix was computed from the unscaled origin, so the scaled
// matrix maps the stored vertices back to the file's positions times 0.05.
void place_vertices(const WalkState &w, Object &obj) {
  for (int col = 0; col < 3; ++col)
    obj.matrix.m[3][col] = to_scene_units(obj.matrix.m[3][col]);
  const Matrix &im = obj.imatrix;
  for (uint32_t i = 0; i < obj.vertcnt; ++i) {
    Vertex &v = *obj.verts[i];
    float p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = to_scene_units(v.x * im.m[0][c] + v.y * im.m[1][c] + v.z * im.m[2][c] + im.m[3][c]);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      const auto chunk = w.vertex_lists.find(&obj);
      refuse(chunk != w.vertex_lists.end() ? chunk->second : ChunkHeader{0x4110, 0, 0},
             "vertex " + std::to_string(i) +
                 " is not a finite number in the mesh's local coordinate system");
    }
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    v.xy = v.x * v.y;
  }
}

// Divides by the length; a length of exactly 0 counts as 1.
void normalize(float &x, float &y, float &z) {
  float len = std::sqrt(x * x + y * y + z * z);
  if (len == 0.0f) len = 1.0f;
  x = x / len;
  y = y / len;
  z = z / len;
}

// A face whose texture coordinates span more than 0.8 and less than 0.97 of
// the texture's width straddles the wrap seam: the coordinates below the
// middle move one width on, so the face is drawn across the seam instead of
// back over the whole texture. Otherwise the wrap bit is dropped.
void correct_seam(float &a, float &b, float &c, int32_t &offset, uint8_t &wrap, uint8_t bit) {
  float s[3] = {a * 0.00390625f, b * 0.00390625f, c * 0.00390625f};
  const float lo = std::fmin(s[0], std::fmin(s[1], s[2]));
  const float hi = std::fmax(s[0], std::fmax(s[1], s[2]));
  const float range = hi - lo;
  if (range > 0.8 && range < 0.97) {
    offset = static_cast<int32_t>(std::ceil(range));
    for (float &k : s)
      if (k < 0.5) k = k + static_cast<float>(offset);
    a = 256.0f * s[0];
    b = 256.0f * s[1];
    c = 256.0f * s[2];
  } else {
    wrap = static_cast<uint8_t>(wrap & ~bit);
  }
}

void finish_face(Object &obj, uint32_t i) {
  Face &f = *obj.faces[i];
  f.next = i + 1 < obj.facecnt ? obj.faces[i + 1] : nullptr;
  f.vert[0] = obj.verts[f.ia];
  f.vert[1] = obj.verts[f.ib];
  f.vert[2] = obj.verts[f.ic];
  const bool known = f.mat > 0 && f.mat < kMaxMaterials && material[f.mat];
  f.texture = known ? material[f.mat]->texture : nullptr;

  Vertex &p0 = *f.vert[0], &p1 = *f.vert[1], &p2 = *f.vert[2];
  const Vector e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z, 0.0f};
  const Vector e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0f};
  Vector n{};
  CrossPRODUCT(e2, e1, n);
  normalize(n.x, n.y, n.z);
  f.nx = n.x;
  f.ny = n.y;
  f.nz = n.z;
  for (Vertex *v : f.vert) {
    v->nx = v->nx + n.x;
    v->ny = v->ny + n.y;
    v->nz = v->nz + n.z;
    ++v->frame;
  }

  f.ua = p0.u;
  f.va = p0.v;
  f.ub = p1.u;
  f.vb = p1.v;
  f.uc = p2.u;
  f.vc = p2.v;
  if (f.wrap & kWrapU) correct_seam(f.ua, f.ub, f.uc, f.uwrap, f.wrap, kWrapU);
  if (f.wrap & kWrapV) correct_seam(f.va, f.vb, f.vc, f.vwrap, f.wrap, kWrapV);
}

void finish_vertex_normals(Object &obj) {
  for (uint32_t i = 0; i < obj.vertcnt; ++i) {
    Vertex &v = *obj.verts[i];
    if (v.frame >= 1) {
      const auto faces = static_cast<float>(v.frame);
      v.nx = v.nx / faces;
      v.ny = v.ny / faces;
      v.nz = v.nz / faces;
      normalize(v.nx, v.ny, v.nz);
    }
    v.frame = kNeverTransformed;
  }
}

} // namespace

void check_and_place_meshes(WalkState &w) {
  for (SceneNode *node = w.head; node; node = node->next)
    if (node->object) check_face_indices(w, *node->object);
  for (SceneNode *node = w.head; node; node = node->next) {
    if (!node->object) continue;
    place_vertices(w, *node->object);
    Make_BBox(node->object);
  }
}

void finish_meshes(SceneNode *head) {
  for (SceneNode *node = head; node; node = node->next) {
    if (!node->object) continue;
    Object &obj = *node->object;
    for (uint32_t i = 0; i < obj.facecnt; ++i)
      finish_face(obj, i);
    finish_vertex_normals(obj);
  }
}
