#include "synthetic_scene.h"

#include <algorithm>
#include <cmath>

#include "scene/math/math3d.h"

namespace {

// rows x cols cells of two triangles, cols about twice rows like the window.
struct GridShape {
  int64_t rows, cols;
};

GridShape grid_shape(int64_t faces) {
  const int64_t cells = std::max<int64_t>(faces / 2, 1);
  const auto rows = std::max<int64_t>(static_cast<int64_t>(std::sqrt(cells / 2.0)), 1);
  return {rows, std::max<int64_t>(cells / rows, 1)};
}

// Screen positions a little inside the window; the depth grows from 4 at
// the top row to 700 at the bottom (FARCLIP is 768), so the faces fill many
// buckets. Camera space is world space (identity camera matrix).
Vertex grid_vertex(const GridShape &g, int64_t r, int64_t c) {
  const float x0 = static_cast<float>(sxclipmin) + 1.5f, x1 = static_cast<float>(sxclipmax) - 1.5f;
  const float y0 = static_cast<float>(syclipmin) + 1.5f, y1 = static_cast<float>(syclipmax) - 1.5f;
  const float fy = static_cast<float>(r) / static_cast<float>(g.rows);
  const float fx = static_cast<float>(c) / static_cast<float>(g.cols);
  const float cz = 4.0f + 696.0f * fy;
  const float sx = x0 + (x1 - x0) * fx, sy = y0 + (y1 - y0) * fy;
  Vertex v{};
  v.x = (sx - sxcenter) * cz * zscaler / xscaler;
  v.y = (sy - sycenter) * cz * zscaler / yscaler;
  v.z = cz;
  v.xy = v.x * v.y;
  v.u = 1024.0f * fx;
  v.v = 512.0f * fy;
  v.frame = -1;
  return v;
}

// The faces of cell rows [0, rows) over vertices laid out row by row,
// cols + 1 to a row, from `vertices`; linked through `next` in order.
void grid_faces(Face *faces, Vertex *vertices, int64_t rows, int64_t cols, int slot) {
  const auto at = [&](int64_t r, int64_t c) { return &vertices[r * (cols + 1) + c]; };
  size_t f = 0;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      // Both triangles wind counter-clockwise on the screen (y down).
      Vertex *tri[2][3] = {{at(r, c), at(r + 1, c), at(r, c + 1)},
                           {at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)}};
      for (auto &corners : tri) {
        Face &face = faces[f++];
        face.vert[0] = corners[0];
        face.vert[1] = corners[1];
        face.vert[2] = corners[2];
        face.nz = 1.0f; // passes the back-facing normal test; the winding decides
        face.mat = static_cast<int16_t>(slot);
      }
    }
  for (size_t i = 0; i + 1 < f; ++i)
    faces[i].next = &faces[i + 1];
}

void make_object(Object &o, Face **faces, size_t facecnt, Vertex **verts, size_t vertcnt) {
  o = Object{};
  o.facecnt = static_cast<uint32_t>(facecnt);
  o.vertcnt = static_cast<uint32_t>(vertcnt);
  for (int i = 0; i < 4; ++i)
    o.matrix.m[i][i] = o.imatrix.m[i][i] = 1.0f;
  o.active = 1;
  o.faces = faces;
  o.verts = verts;
}

void list_records(SyntheticScene &s) {
  s.face_list.clear();
  s.vertex_list.clear();
  for (Face &face : s.faces)
    s.face_list.push_back(&face);
  for (Vertex &v : s.vertices)
    s.vertex_list.push_back(&v);
}

} // namespace

void build_grid(SyntheticScene &s, int64_t faces, int slot) {
  const GridShape g = grid_shape(faces);
  s.vertices.assign(static_cast<size_t>((g.rows + 1) * (g.cols + 1)), Vertex{});
  s.faces.assign(static_cast<size_t>(g.rows * g.cols * 2), Face{});
  for (int64_t r = 0; r <= g.rows; ++r)
    for (int64_t c = 0; c <= g.cols; ++c)
      s.vertices[static_cast<size_t>(r * (g.cols + 1) + c)] = grid_vertex(g, r, c);
  grid_faces(s.faces.data(), s.vertices.data(), g.rows, g.cols, slot);
  list_records(s);
  make_object(s.object, s.face_list.data(), s.faces.size(), s.vertex_list.data(),
              s.vertices.size());
  s.objects.clear();
}

void build_grid_objects(SyntheticScene &s, int64_t faces, int slot, int64_t per_object) {
  const GridShape g = grid_shape(faces);
  const int64_t strip = std::max<int64_t>(per_object / (2 * g.cols), 1);
  const int64_t count = (g.rows + strip - 1) / strip;
  const auto height = [&](int64_t k) { return std::min(strip, g.rows - k * strip); };
  int64_t vertices = 0;
  for (int64_t k = 0; k < count; ++k)
    vertices += (height(k) + 1) * (g.cols + 1);
  s.vertices.assign(static_cast<size_t>(vertices), Vertex{});
  s.faces.assign(static_cast<size_t>(g.rows * g.cols * 2), Face{});
  s.objects.assign(static_cast<size_t>(count), Object{});
  s.object = Object{};
  list_records(s);
  size_t v0 = 0, f0 = 0;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t h = height(k);
    for (int64_t r = 0; r <= h; ++r)
      for (int64_t c = 0; c <= g.cols; ++c)
        s.vertices[v0 + static_cast<size_t>(r * (g.cols + 1) + c)] =
            grid_vertex(g, k * strip + r, c);
    grid_faces(&s.faces[f0], &s.vertices[v0], h, g.cols, slot);
    const auto nf = static_cast<size_t>(h * g.cols * 2);
    const auto nv = static_cast<size_t>((h + 1) * (g.cols + 1));
    Object &o = s.objects[static_cast<size_t>(k)];
    make_object(o, &s.face_list[f0], nf, &s.vertex_list[v0], nv);
    if (k > 0) s.objects[static_cast<size_t>(k - 1)].next = &o;
    v0 += nv;
    f0 += nf;
  }
}
