#include "import/read_model.h"

#include "image/pcx.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "import/passes.h"

namespace import {
namespace {

// Pictures larger than this are refused rather than read whole.
constexpr std::uintmax_t kMaxPictureBytes = 64u << 20;
// Node trees deeper than this are not walked (a model can loop its nodes).
constexpr int kMaxNodeDepth = 256;
// Camera poses taken from the model's animation.
constexpr int kCameraSamples = 1024;

// Positions stay in assimp's world until the model's up axis is known.
Vec3 as_vec(const aiVector3D &v) { return {v.x, v.y, v.z}; }

const aiNode *find_node(const aiNode *node, const aiString &name, int depth = 0);
aiMatrix4x4 local_at(const aiNode &node, const aiAnimation *anim, double time);
aiMatrix4x4 world_at(const aiNode *node, const aiAnimation *anim, double time);

// The pose every mesh is drawn in: the first animation at its start, or
// without one the nodes as they stand (a skin's bind pose).
const aiAnimation *pose_animation(const aiScene &scene) {
  return scene.mNumAnimations > 0 ? scene.mAnimations[0] : nullptr;
}

std::string pose_name(const aiScene &scene) {
  const aiAnimation *anim = pose_animation(scene);
  if (!anim) return "the bind pose";
  const std::string name = anim->mName.C_Str();
  return "the pose animation " + (name.empty() ? std::string("1") : "'" + name + "'") +
         " holds at its start";
}

struct Reader {
  const aiScene &scene;
  std::filesystem::path folder;
  ImportedModel model;
  std::set<std::string> warned;
  std::string model_stem; // the model file's name without its extension

  void warn(const std::string &text) {
    if (warned.insert(text).second) model.warnings.push_back(text);
  }

  // The mean of a face's vertex colours; a textured material draws its
  // texture instead.
  std::optional<Rgb8> face_colour(const aiMesh &mesh, const aiFace &face, int material) {
    if (model.materials[material].texture) {
      warn("vertex colours left out where a texture is drawn");
      return std::nullopt;
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const aiColor4D &c = mesh.mColors[0][face.mIndices[k]];
      const float v[3] = {c.r, c.g, c.b};
      for (int j = 0; j < 3; ++j)
        sum[j] += std::isfinite(v[j]) ? std::clamp(v[j], 0.0f, 1.0f) : 0.0f;
    }
    auto c8 = [](float s) { return static_cast<uint8_t>(std::lround(s / 3 * 255)); };
    return Rgb8{c8(sum[0]), c8(sum[1]), c8(sum[2])};
  }

  // A mesh's vertices in the model's world. Unskinned, the mesh node's world
  // transform places them; skinned, each vertex moves with its bones'
  // weighted transforms in the pose drawn (a bone's world transform there
  // times its offset from the mesh), the mesh node's transform not applying
  // again; a vertex no bone holds stays under the mesh node.
  std::vector<aiVector3D> placed_positions(const aiMesh &mesh, const aiMatrix4x4 &world) {
    std::vector<aiVector3D> out(mesh.mNumVertices);
    std::vector<float> held(mesh.mNumVertices, 0.0f);
    for (unsigned b = 0; b < mesh.mNumBones && mesh.mBones; ++b) {
      const aiBone *bone = mesh.mBones[b];
      if (!bone) continue;
      const aiNode *node = find_node(scene.mRootNode, bone->mName);
      if (!node) {
        warn("a bone without its node left out: its vertices stay where the mesh stands");
        continue;
      }
      const aiMatrix4x4 moved = world_at(node, pose_animation(scene), 0.0) * bone->mOffsetMatrix;
      for (unsigned w = 0; w < bone->mNumWeights && bone->mWeights; ++w) {
        const aiVertexWeight &vw = bone->mWeights[w];
        if (vw.mVertexId >= mesh.mNumVertices || !(vw.mWeight > 0) || !std::isfinite(vw.mWeight))
          continue;
        out[vw.mVertexId] += (moved * mesh.mVertices[vw.mVertexId]) * vw.mWeight;
        held[vw.mVertexId] += vw.mWeight;
      }
    }
    for (unsigned i = 0; i < mesh.mNumVertices; ++i)
      out[i] = held[i] > 0 ? out[i] / held[i] : world * mesh.mVertices[i];
    return out;
  }

  void read_mesh(const aiMesh &mesh, const aiMatrix4x4 &world, const std::string &name) {
    Part part{name, {}};
    const aiVector3D *uvs = mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0] : nullptr;
    if (mesh.HasBones()) warn("skinned meshes drawn in " + pose_name(scene));
    if (mesh.mNumAnimMeshes > 0) warn("morph targets left out: the base shape is drawn");
    const std::vector<aiVector3D> positions = placed_positions(mesh, world);
    const int material =
        static_cast<int>(std::min<size_t>(mesh.mMaterialIndex, model.materials.size() - 1));
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace &face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      Triangle t;
      t.material = material;
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        const unsigned i = face.mIndices[k];
        if (i >= mesh.mNumVertices) {
          inside = false;
          break;
        }
        t.p[k] = as_vec(positions[i]);
        if (uvs) t.uv[k] = {uvs[i].x, uvs[i].y};
      }
      if (!inside) continue;
      if (mesh.HasVertexColors(0)) t.colour = face_colour(mesh, face, material);
      part.triangles.push_back(t);
    }
    if (!part.triangles.empty()) model.parts.push_back(std::move(part));
  }

  void read_nodes() {
    struct Pending {
      const aiNode *node;
      aiMatrix4x4 parent;
      int depth;
    };
    std::vector<Pending> stack{{scene.mRootNode, aiMatrix4x4(), 0}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      if (!p.node) continue;
      if (p.depth > kMaxNodeDepth) {
        warn("nodes nested deeper than 256 left out");
        continue;
      }
      const aiMatrix4x4 world = p.parent * local_at(*p.node, pose_animation(scene), 0.0);
      for (unsigned m = 0; m < p.node->mNumMeshes; ++m) {
        const unsigned index = p.node->mMeshes[m];
        if (index < scene.mNumMeshes && scene.mMeshes[index])
          read_mesh(*scene.mMeshes[index], world, p.node->mName.C_Str());
      }
      for (unsigned c = 0; c < p.node->mNumChildren; ++c)
        stack.push_back({p.node->mChildren[c], world, p.depth + 1});
    }
  }

  std::optional<RgbImage> embedded_picture(const aiTexture &t) {
    if (t.mHeight == 0) // compressed: mWidth bytes of a picture file
      return decode_picture(reinterpret_cast<const uint8_t *>(t.pcData), t.mWidth);
    if (t.mWidth > 16384 || t.mHeight > 16384) return std::nullopt;
    RgbImage image{static_cast<int>(t.mWidth), static_cast<int>(t.mHeight), {}};
    image.pixels.reserve(size_t{t.mWidth} * t.mHeight);
    for (size_t i = 0; i < size_t{t.mWidth} * t.mHeight; ++i)
      image.pixels.push_back({t.pcData[i].r, t.pcData[i].g, t.pcData[i].b});
    return image;
  }

  // The picture file a material names: as written, with '\' read as '/',
  // beside the model, or by its name alone beside the model, matched without
  // regard to case.
  std::optional<std::filesystem::path> find_picture(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path given(name);
    const fs::path tries[] = {folder / given, folder / given.filename()};
    for (const fs::path &p : tries)
      if (fs::is_regular_file(p, ec)) return p;
    std::string lower = given.filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
      std::string n = entry.path().filename().string();
      std::transform(n.begin(), n.end(), n.begin(), ::tolower);
      if (n == lower && entry.is_regular_file(ec)) return entry.path();
    }
    return std::nullopt;
  }

  // A picture file's contents; on failure `problem` says why.
  std::optional<RgbImage> read_picture(const std::filesystem::path &path, const std::string &name,
                                       std::string &problem) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPictureBytes) {
      problem = "texture " + name + " too large or unreadable";
      return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    auto image = decode_picture(bytes.data(), bytes.size());
    if (!image) problem = "texture " + name + " cannot be decoded";
    return image;
  }

  std::optional<RgbImage> file_picture(const std::string &name, std::string &problem) {
    const auto path = find_picture(name);
    if (!path) {
      problem = "texture " + name + " not found";
      return std::nullopt;
    }
    return read_picture(*path, name, problem);
  }

  // The skin convention of formats that name none or a dummy (MD2 and the
  // like): a picture of the model's own name beside it (sydney.md2,
  // sydney.bmp), matched without regard to case, in any format stb_image
  // reads or PCX. Looked for once.
  struct Skin {
    std::string file;
    RgbImage image;
  };
  std::optional<std::optional<Skin>> skin_looked_for;

  const std::optional<Skin> &skin_by_name() {
    if (skin_looked_for) return *skin_looked_for;
    skin_looked_for.emplace();
    static const std::set<std::string> kReadable = {".png", ".jpg", ".jpeg", ".tga", ".bmp",
                                                    ".gif", ".psd", ".pic",  ".pnm", ".ppm",
                                                    ".pgm", ".hdr", ".pcx"};
    auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(), ::tolower);
      return text;
    };
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::filesystem::path &p = entry.path();
      if (lower(p.stem().string()) != lower(model_stem) || !entry.is_regular_file(ec)) continue;
      const std::string extension = lower(p.extension().string());
      if (kReadable.count(extension)) candidates.push_back(p);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto &p : candidates) {
      std::string problem;
      if (auto image = read_picture(p, p.filename().string(), problem)) {
        *skin_looked_for = Skin{p.filename().string(), std::move(*image)};
        return *skin_looked_for;
      }
      warn(problem);
    }
    return *skin_looked_for;
  }

  bool has_texture_coordinates(unsigned material) const {
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
      if (scene.mMeshes[i] && scene.mMeshes[i]->mMaterialIndex == material &&
          scene.mMeshes[i]->HasTextureCoords(0))
        return true;
    return false;
  }

  void read_material(const aiMaterial &m, unsigned index) {
    Material out;
    out.name = m.GetName().C_Str();
    aiColor4D colour;
    if (m.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS ||
        m.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
      auto c8 = [](float c) {
        return static_cast<uint8_t>(
            std::lround(std::clamp(std::isfinite(c) ? c : 0.0f, 0.0f, 1.0f) * 255));
      };
      out.base = {c8(colour.r), c8(colour.g), c8(colour.b)};
    }
    aiString name;
    // assimp fills one mode per axis, u, v and w.
    aiTextureMapMode modes[3] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap,
                                 aiTextureMapMode_Wrap};
    bool found = false;
    for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
      if (m.GetTextureCount(type) > 0 &&
          m.GetTexture(type, 0, &name, nullptr, nullptr, nullptr, nullptr, modes) == AI_SUCCESS) {
        found = true;
        break;
      }
    }
    if (found) {
      if (std::any_of(modes, modes + 2,
                      [](aiTextureMapMode m) { return m != aiTextureMapMode_Wrap; }))
        warn("texture clamping and mirroring cannot be drawn: textures repeat");
    }
    std::string problem;
    if (!found) {
      if (has_texture_coordinates(index)) problem = "material " + out.name + " names no texture";
    } else if (const aiTexture *embedded = scene.GetEmbeddedTexture(name.C_Str())) {
      out.texture = embedded_picture(*embedded);
      if (!out.texture) problem = "an embedded texture cannot be decoded";
    } else {
      out.texture = file_picture(name.C_Str(), problem);
    }
    if (!out.texture && !problem.empty()) {
      if (const std::optional<Skin> &skin = skin_by_name()) {
        out.texture = skin->image;
        warn(problem + ": " + skin->file + ", of the model's own name, is drawn");
      } else if (found) {
        warn(problem + ": its material is drawn in its base colour");
      }
    }
    model.materials.push_back(std::move(out));
  }
};

const aiNode *find_node(const aiNode *node, const aiString &name, int depth) {
  if (!node || depth > kMaxNodeDepth) return nullptr;
  if (node->mName == name) return node;
  for (unsigned c = 0; c < node->mNumChildren; ++c)
    if (const aiNode *n = find_node(node->mChildren[c], name, depth + 1)) return n;
  return nullptr;
}

template <typename Key> unsigned key_before(const Key *keys, unsigned count, double time) {
  unsigned i = 0;
  while (i + 1 < count && keys[i + 1].mTime <= time)
    ++i;
  return i;
}

// A node's own transform at `time` (ticks) under the animation's channel.
aiMatrix4x4 local_at(const aiNode &node, const aiAnimation *anim, double time) {
  if (!anim) return node.mTransformation;
  for (unsigned c = 0; c < anim->mNumChannels; ++c) {
    const aiNodeAnim *ch = anim->mChannels[c];
    if (!ch || ch->mNodeName != node.mName) continue;
    aiVector3D scaling(1, 1, 1), position;
    aiQuaternion rotation;
    aiVector3D s0, p0;
    aiQuaternion r0;
    node.mTransformation.Decompose(s0, r0, p0);
    position = p0;
    rotation = r0;
    scaling = s0;
    auto lerp_vec = [time](const aiVectorKey *keys, unsigned count, aiVector3D &out) {
      if (count == 0) return;
      const unsigned i = key_before(keys, count, time);
      if (i + 1 >= count || time <= keys[i].mTime) {
        out = keys[i].mValue;
        return;
      }
      const double span = keys[i + 1].mTime - keys[i].mTime;
      const float w = span > 0 ? static_cast<float>((time - keys[i].mTime) / span) : 0.0f;
      out = keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * w;
    };
    lerp_vec(ch->mPositionKeys, ch->mNumPositionKeys, position);
    lerp_vec(ch->mScalingKeys, ch->mNumScalingKeys, scaling);
    if (ch->mNumRotationKeys > 0) {
      const aiQuatKey *keys = ch->mRotationKeys;
      const unsigned i = key_before(keys, ch->mNumRotationKeys, time);
      if (i + 1 >= ch->mNumRotationKeys || time <= keys[i].mTime) {
        rotation = keys[i].mValue;
      } else {
        const double span = keys[i + 1].mTime - keys[i].mTime;
        const float w = span > 0 ? static_cast<float>((time - keys[i].mTime) / span) : 0.0f;
        aiQuaternion::Interpolate(rotation, keys[i].mValue, keys[i + 1].mValue, w);
      }
    }
    return aiMatrix4x4(scaling, rotation.Normalize(), position);
  }
  return node.mTransformation;
}

aiMatrix4x4 world_at(const aiNode *node, const aiAnimation *anim, double time) {
  aiMatrix4x4 m;
  for (int depth = 0; node && depth <= kMaxNodeDepth; node = node->mParent, ++depth)
    m = local_at(*node, anim, time) * m;
  return m;
}

bool animates(const aiAnimation *anim, const aiNode *node) {
  if (!anim || !node) return false;
  for (unsigned c = 0; c < anim->mNumChannels; ++c)
    if (anim->mChannels[c] && anim->mChannels[c]->mNodeName == node->mName) return true;
  return false;
}

// assimp's glTF and 3DS readers repeat the camera node's own placement in
// the camera's mPosition, which is meant relative to the node: counted twice
// the camera would stand at twice its place. A camera whose node moves
// (3DS) stands at the node's origin too.
bool repeats_placement(const aiCamera &camera, const aiNode &node) {
  const aiMatrix4x4 &m = node.mTransformation;
  const aiVector3D placed(m.a4, m.b4, m.c4), d = camera.mPosition - placed;
  const float tolerance = 1e-4f * std::max(1.0f, placed.Length());
  return camera.mPosition.Length() > 0 && d.Length() <= tolerance;
}

// The camera that the flight may follow: the first one that moves, else (when
// asked for) the first one.
std::optional<CameraPath> read_camera(const aiScene &scene, bool wanted, float reach) {
  const aiAnimation *anim = scene.mNumAnimations > 0 ? scene.mAnimations[0] : nullptr;
  const aiCamera *chosen = nullptr;
  const aiNode *node = nullptr, *target = nullptr;
  for (unsigned i = 0; i < scene.mNumCameras && !chosen; ++i) {
    const aiCamera *cam = scene.mCameras[i];
    if (!cam) continue;
    const aiNode *n = find_node(scene.mRootNode, cam->mName);
    if (!n) continue;
    const aiNode *t =
        find_node(scene.mRootNode, aiString(std::string(cam->mName.C_Str()) + ".Target"));
    if (animates(anim, n) || animates(anim, t)) chosen = cam, node = n, target = t;
  }
  if (!chosen && wanted) {
    for (unsigned i = 0; i < scene.mNumCameras && !chosen; ++i) {
      const aiCamera *cam = scene.mCameras[i];
      if (!cam) continue;
      if (const aiNode *n = find_node(scene.mRootNode, cam->mName)) {
        chosen = cam, node = n;
        target = find_node(scene.mRootNode, aiString(std::string(cam->mName.C_Str()) + ".Target"));
      }
    }
  }
  if (!chosen) return std::nullopt;
  CameraPath path;
  path.name = chosen->mName.C_Str();
  path.fov_degrees = static_cast<float>(chosen->mHorizontalFOV * 180.0 / M_PI);
  const bool moving = animates(anim, node) || animates(anim, target);
  const double ticks_per_second = anim && anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
  const double ticks =
      moving && std::isfinite(anim->mDuration) ? std::max(0.0, anim->mDuration) : 0.0;
  path.seconds = ticks / ticks_per_second;
  for (int i = 0; i < kCameraSamples; ++i) {
    const double t = ticks * i / (kCameraSamples - 1);
    const aiMatrix4x4 world = world_at(node, moving ? anim : nullptr, t);
    aiMatrix3x3 turn(world);
    const aiVector3D pos =
        world * (repeats_placement(*chosen, *node) || animates(anim, node) ? aiVector3D(0, 0, 0)
                                                                           : chosen->mPosition);
    aiVector3D look = turn * chosen->mLookAt;
    aiVector3D up = turn * chosen->mUp;
    aiVector3D aim;
    if (target) {
      aim = world_at(target, moving ? anim : nullptr, t) * aiVector3D(0, 0, 0);
    } else {
      const float len = look.Length();
      aim = pos + (len > 0 ? look / len : aiVector3D(0, 0, -1)) * reach;
    }
    path.samples.push_back({t / ticks_per_second, as_vec(pos), as_vec(aim), as_vec(up)});
  }
  return path;
}

// Some of assimp's readers print to the console themselves. While assimp
// reads, standard output and error go nowhere, so the tool's JSON line and
// its one-line refusal stay what they are; assimp's reason still arrives
// through GetErrorString.
class ConsoleSilenced {
public:
  ConsoleSilenced() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (null >= 0 && saved_[fd - 1] >= 0) ::dup2(null, fd);
    }
    if (null >= 0) ::close(null);
  }
  ~ConsoleSilenced() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2})
      if (saved_[fd - 1] >= 0) {
        ::dup2(saved_[fd - 1], fd);
        ::close(saved_[fd - 1]);
      }
  }
  ConsoleSilenced(const ConsoleSilenced &) = delete;
  ConsoleSilenced &operator=(const ConsoleSilenced &) = delete;

private:
  int saved_[2] = {-1, -1};
};

std::string lower_extension(const std::string &path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  return ext;
}

// The up axis the file or its format states, in assimp's world; nullopt for
// formats without a convention (the geometry decides). FBX files say it in
// their global settings, which assimp reports and does not apply; assimp
// turns Collada files by their up_axis, and 3DS and the Quake formats from z
// up, to y up; Blender, 3MF and AMF files are z up and left so by assimp;
// the other formats are y up by their convention.
std::optional<std::pair<UpAxis, const char *>> stated_up(const aiScene &scene,
                                                         const std::string &path) {
  int32_t axis = -1, sign = 1;
  if (scene.mMetaData && scene.mMetaData->Get("UpAxis", axis) && axis >= 0 && axis <= 2) {
    scene.mMetaData->Get("UpAxisSign", sign);
    return std::pair{UpAxis{axis, sign < 0 ? -1 : 1}, "file"};
  }
  const std::string ext = lower_extension(path);
  for (const char *none : {".obj", ".stl", ".ply", ".off", ".nff", ".raw"})
    if (ext == none) return std::nullopt;
  if (ext == ".dae" || ext == ".zae") return std::pair{UpAxis{1, 1}, "file"};
  for (const char *z_up : {".blend", ".3mf", ".amf"})
    if (ext == z_up) return std::pair{UpAxis{2, 1}, "format"};
  return std::pair{UpAxis{1, 1}, "format"};
}

// Turns the model so that its up axis is z: the option's, the file's, or the
// geometry's.
void stand_up(ImportedModel &model, const aiScene &scene, const std::string &path,
              std::optional<UpAxis> option) {
  if (option) {
    model.up = *option, model.up_why = "option";
  } else if (const auto stated = stated_up(scene, path)) {
    model.up = stated->first, model.up_why = stated->second;
  } else {
    // STL files come mostly from programs for 3D printing, which build
    // along z: without a flat base to go by, their models stand on z.
    const bool stl = lower_extension(path) == ".stl";
    model.up = up_from_geometry(model.parts, stl ? UpAxis{2, 1} : UpAxis{1, 1});
    model.up_why = "guess";
  }
  turn_parts(model.parts, model.up);
  if (model.camera)
    for (CameraSample &c : model.camera->samples)
      c.position = turn_up(c.position, model.up), c.target = turn_up(c.target, model.up),
      c.up = turn_up(c.up, model.up);
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text.empty() ? "assimp cannot read it" : text;
}

} // namespace

namespace {

// A PCX picture, tried before stb_image: PCX has no signature that stb's
// TGA reader would not also take.
std::optional<RgbImage> pcx_picture(const uint8_t *bytes, size_t size) {
  auto pcx = decode_pcx({bytes, size});
  auto *picture = std::get_if<PcxPicture>(&pcx);
  if (!picture) return std::nullopt;
  RgbImage image{picture->width, picture->height, {}};
  image.pixels.resize(size_t(picture->width) * picture->height);
  static_assert(sizeof(Rgb8) == 3);
  std::memcpy(image.pixels.data(), picture->rgb.data(), picture->rgb.size());
  return image;
}

} // namespace

std::optional<RgbImage> decode_picture(const uint8_t *bytes, size_t size) {
  if (!bytes || size == 0 || size > kMaxPictureBytes) return std::nullopt;
  if (auto pcx = pcx_picture(bytes, size)) return pcx;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels)) return std::nullopt;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
  stbi_uc *data = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 3);
  if (!data) return std::nullopt;
  RgbImage image{w, h, {}};
  image.pixels.resize(size_t(w) * h);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
  stbi_image_free(data);
  return image;
}

bool is_model_extension(const std::string &path) {
  Assimp::Importer importer;
  return importer.IsExtensionSupported(std::filesystem::path(path).extension().string());
}

std::variant<ImportedModel, std::string> read_model(const std::string &path, bool camera_wanted,
                                                    std::optional<UpAxis> up) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::string("no such file");
  Assimp::Importer importer;
  const aiScene *scene = nullptr;
  {
    const ConsoleSilenced quiet;
    scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType |
                                        aiProcess_GenUVCoords | aiProcess_TransformUVCoords |
                                        aiProcess_ValidateDataStructure);
  }
  if (!scene || !scene->mRootNode) return one_line(importer.GetErrorString());

  Reader reader{*scene, std::filesystem::path(path).parent_path(), {}, {}, {}, {}};
  if (reader.folder.empty()) reader.folder = ".";
  reader.model_stem = std::filesystem::path(path).stem().string();
  for (unsigned m = 0; m < scene->mNumMaterials; ++m)
    reader.read_material(*scene->mMaterials[m], m);
  if (reader.model.materials.empty()) reader.model.materials.push_back({"DEFAULT", {}, {}});
  reader.read_nodes();
  if (reader.model.parts.empty()) return std::string("no triangles");

  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const Part &part : reader.model.parts)
    for (const Triangle &t : part.triangles)
      for (const Vec3 &p : t.p) {
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
          if (std::isfinite(c[k])) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
  const float reach = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-3f}) * 0.5f;
  reader.model.camera = read_camera(*scene, camera_wanted, reach);
  stand_up(reader.model, *scene, path, up);
  if (scene->mNumAnimations > 0)
    reader.warn("node animation left out: every mesh is drawn in " + pose_name(*scene));
  if (scene->mNumLights > 0) reader.warn("lights left out: the engine draws textures unlit");
  return std::move(reader.model);
}

} // namespace import
