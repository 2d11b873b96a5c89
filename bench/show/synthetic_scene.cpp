#include "synthetic_scene.h"

#include <algorithm>
#include <cmath>

#include "scene/math/math3d.h"

void build_grid(SyntheticScene &s, int64_t faces, int slot) {
  // rows x cols cells of two triangles, cols about twice rows like the window.
  const int64_t cells = std::max<int64_t>(faces / 2, 1);
  const auto rows = std::max<int64_t>(static_cast<int64_t>(std::sqrt(cells / 2.0)), 1);
  const int64_t cols = std::max<int64_t>(cells / rows, 1);
  s.vertices.assign(static_cast<size_t>((rows + 1) * (cols + 1)), Vertex{});
  s.faces.assign(static_cast<size_t>(rows * cols * 2), Face{});

  // Screen positions a little inside the window; the depth grows from 4 at
  // the top row to 700 at the bottom (FARCLIP is 768), so the faces fill
  // many buckets. Camera space is world space (identity camera matrix).
  const float x0 = static_cast<float>(sxclipmin) + 1.5f, x1 = static_cast<float>(sxclipmax) - 1.5f;
  const float y0 = static_cast<float>(syclipmin) + 1.5f, y1 = static_cast<float>(syclipmax) - 1.5f;
  for (int64_t r = 0; r <= rows; ++r) {
    const float fy = static_cast<float>(r) / static_cast<float>(rows);
    const float cz = 4.0f + 696.0f * fy;
    for (int64_t c = 0; c <= cols; ++c) {
      const float fx = static_cast<float>(c) / static_cast<float>(cols);
      const float sx = x0 + (x1 - x0) * fx, sy = y0 + (y1 - y0) * fy;
      Vertex &v = s.vertices[static_cast<size_t>(r * (cols + 1) + c)];
      v.x = (sx - sxcenter) * cz * zscaler / xscaler;
      v.y = (sy - sycenter) * cz * zscaler / yscaler;
      v.z = cz;
      v.xy = v.x * v.y;
      v.u = 1024.0f * fx;
      v.v = 512.0f * fy;
      v.frame = -1;
    }
  }
  const auto at = [&](int64_t r, int64_t c) {
    return &s.vertices[static_cast<size_t>(r * (cols + 1) + c)];
  };
  size_t f = 0;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      // Both triangles wind counter-clockwise on the screen (y down).
      Vertex *tri[2][3] = {{at(r, c), at(r + 1, c), at(r, c + 1)},
                           {at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)}};
      for (auto &corners : tri) {
        Face &face = s.faces[f++];
        face.vert[0] = corners[0];
        face.vert[1] = corners[1];
        face.vert[2] = corners[2];
        face.nz = 1.0f; // passes the back-facing normal test; the winding decides
        face.mat = static_cast<int16_t>(slot);
      }
    }
  s.face_list.clear();
  s.vertex_list.clear();
  for (Face &face : s.faces)
    s.face_list.push_back(&face);
  for (Vertex &v : s.vertices)
    s.vertex_list.push_back(&v);
  for (size_t i = 0; i + 1 < s.faces.size(); ++i)
    s.faces[i].next = &s.faces[i + 1];
  s.object = Object{};
  s.object.facecnt = static_cast<uint32_t>(s.faces.size());
  s.object.vertcnt = static_cast<uint32_t>(s.vertices.size());
  for (int i = 0; i < 4; ++i)
    s.object.matrix.m[i][i] = s.object.imatrix.m[i][i] = 1.0f;
  s.object.active = 1;
  s.object.faces = s.face_list.data();
  s.object.verts = s.vertex_list.data();
}
