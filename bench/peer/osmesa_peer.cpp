#include "osmesa_peer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <unordered_map>

#include "scene/math/math3d.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// One material's faces of an object: a range of the object's index buffer.
struct Group {
  int slot;
  GLsizei first, count;
};

struct Mesh {
  const Object *obj;
  GLuint vertices = 0, indices = 0;
  std::vector<Group> groups;
};

struct VertexRecord {
  float x, y, z, s, t;
};

} // namespace

struct OsmesaPeer::State {
  OSMesaContext context = nullptr;
  std::vector<uint8_t> colour = std::vector<uint8_t>(kWidth * kHeight * 4);
  GLuint textures[kMaxMaterials] = {};
  std::vector<Mesh> meshes;

  // Every entry makes its own context current first: a program may hold
  // more than one peer (the show's scene and a synthetic grid).
  bool make_current() {
    return OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
  }
};

std::unique_ptr<OsmesaPeer> OsmesaPeer::create(std::string *error) {
  std::unique_ptr<OsmesaPeer> peer(new OsmesaPeer);
  peer->state_ = std::make_unique<State>();
  State &s = *peer->state_;
  s.context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
  if (!s.context) {
    if (error) *error = "OSMesaCreateContextExt failed";
    return nullptr;
  }
  if (!s.make_current()) {
    if (error) *error = "OSMesaMakeCurrent failed";
    return nullptr;
  }
  glViewport(0, 0, kWidth, kHeight);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  glDisable(GL_DITHER);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // The faces we draw have a positive screen winding in our y-down
  // coordinates; with the projection below turning y up, OpenGL sees them
  // counter-clockwise (checked: the covered pixels agree with ours).
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClearDepth(1.0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  return peer;
}

OsmesaPeer::~OsmesaPeer() {
  if (!state_ || !state_->context) return;
  state_->make_current();
  for (Mesh &m : state_->meshes) {
    glDeleteBuffers(1, &m.vertices);
    glDeleteBuffers(1, &m.indices);
  }
  glDeleteTextures(kMaxMaterials, state_->textures);
  OSMesaDestroyContext(state_->context);
}

std::string OsmesaPeer::renderer() const {
  state_->make_current();
  const auto *text = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
  return text ? text : "?";
}

void OsmesaPeer::upload_textures(std::span<const uint8_t, 768> palette) {
  state_->make_current();
  uint8_t rgba[256][4];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const unsigned v = palette[i * 3 + c] & 63u;
      rgba[i][c] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    rgba[i][3] = 255;
  }
  std::vector<uint8_t> pixels(kTextureBytes * 4);
  for (int slot = 0; slot < kMaxMaterials; ++slot) {
    const Material *m = material[slot];
    if (!m || !m->texture) continue;
    for (int i = 0; i < kTextureBytes; ++i)
      for (int c = 0; c < 4; ++c)
        pixels[i * 4 + c] = rgba[m->texture[i]][c];
    GLuint &tex = state_->textures[slot];
    if (!tex) glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  }
}

void OsmesaPeer::upload_objects(Object *chain) {
  state_->make_current();
  for (Mesh &m : state_->meshes) {
    glDeleteBuffers(1, &m.vertices);
    glDeleteBuffers(1, &m.indices);
  }
  state_->meshes.clear();
  for (Object *obj = chain; obj; obj = obj->next) {
    Mesh mesh{obj, 0, 0, {}};
    std::vector<VertexRecord> verts(obj->vertcnt);
    std::unordered_map<const Vertex *, GLuint> index;
    for (uint32_t i = 0; i < obj->vertcnt; ++i) {
      const Vertex &v = *obj->verts[i];
      // Texel coordinates; GL_REPEAT wraps them as our filler's & 255 does.
      verts[i] = {v.x, v.y, v.z, v.u / 256.0f, v.v / 256.0f};
      index.emplace(obj->verts[i], i);
    }
    // Faces by material, each group one range; faces without a texture are
    // never drawn by us either.
    std::vector<std::vector<GLuint>> by_slot(kMaxMaterials);
    for (Face *f = obj->facecnt ? obj->faces[0] : nullptr; f; f = f->next) {
      if (f->mat < 0 || f->mat >= kMaxMaterials || !state_->textures[f->mat]) continue;
      for (const Vertex *corner : f->vert)
        by_slot[f->mat].push_back(index.at(corner));
    }
    std::vector<GLuint> indices;
    for (int slot = 0; slot < kMaxMaterials; ++slot) {
      if (by_slot[slot].empty()) continue;
      mesh.groups.push_back(
          {slot, static_cast<GLsizei>(indices.size()), static_cast<GLsizei>(by_slot[slot].size())});
      indices.insert(indices.end(), by_slot[slot].begin(), by_slot[slot].end());
    }
    glGenBuffers(1, &mesh.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(VertexRecord)),
                 verts.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &mesh.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW);
    state_->meshes.push_back(std::move(mesh));
  }
}

void OsmesaPeer::draw(const std::vector<Matrix> &modelviews) {
  state_->make_current();
  // Our projection: sx = cx * xscaler / (cz * zscaler) + sxcenter, and sy
  // alike, with our pixel (i, j) sampled at integer screen coordinates, which
  // OpenGL samples at pixel centres: window x = sx + 0.5, window y = 199.5 - sy
  // (y up). Depth runs from zclip to FARCLIP. Column-major.
  const float ax = xscaler / (zscaler * (kWidth / 2.0f));
  const float bx = (sxcenter + 0.5f) / (kWidth / 2.0f) - 1.0f;
  const float ay = -yscaler / (zscaler * (kHeight / 2.0f));
  const float by = 1.0f - (sycenter + 0.5f) / (kHeight / 2.0f);
  const float n = zclip, f = FARCLIP;
  const float projection[16] = {
      ax, 0, 0, 0, 0, ay, 0, 0, bx, by, (f + n) / (f - n), 1, 0, 0, -2 * f * n / (f - n), 0};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glScissor(sxclipmin, kHeight - syclipmax, sxclipmax - sxclipmin, syclipmax - syclipmin);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  size_t next = 0;
  for (const Mesh &mesh : state_->meshes) {
    // One matrix per object that draw_object would draw, as
    // object_to_camera_matrices makes them.
    if (!mesh.obj->active || mesh.obj->facecnt == 0) continue;
    if (next >= modelviews.size()) break;
    // Our matrices act on row vectors (p * M); OpenGL's on column vectors, so
    // our row-major array is OpenGL's column-major one.
    Matrix mv = modelviews[next++];
    if (mesh.groups.empty()) continue;
    mv.m[0][3] = mv.m[1][3] = mv.m[2][3] = 0.0f;
    mv.m[3][3] = 1.0f;
    glLoadMatrixf(&mv.m[0][0]);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    glVertexPointer(3, GL_FLOAT, sizeof(VertexRecord), nullptr);
    glTexCoordPointer(2, GL_FLOAT, sizeof(VertexRecord),
                      reinterpret_cast<const void *>(offsetof(VertexRecord, s)));
    for (const Group &g : mesh.groups) {
      glBindTexture(GL_TEXTURE_2D, state_->textures[g.slot]);
      glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT,
                     reinterpret_cast<const void *>(static_cast<size_t>(g.first) * sizeof(GLuint)));
    }
  }
  glFinish();
}

std::vector<uint8_t> OsmesaPeer::coverage() const {
  state_->make_current();
  std::vector<float> depth(kWidth * kHeight);
  glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  std::vector<uint8_t> covered(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      covered[y * kWidth + x] = depth[(kHeight - 1 - y) * kWidth + x] < 1.0f;
  return covered;
}

std::vector<Matrix> object_to_camera_matrices(Object *chain) {
  std::vector<Matrix> out;
  for (Object *obj = chain; obj; obj = obj->next) {
    if (!obj->active || obj->facecnt == 0) continue;
    Matrix m;
    mat_mult(m, obj->matrix, camera->matrix);
    out.push_back(m);
  }
  return out;
}
