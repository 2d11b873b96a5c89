// A small writer of 3D Studio (.3ds) chunk files: nested chunks whose lengths
// are filled in when they are closed, and writers for the editor chunks
// (materials, meshes, cameras, lights) and the keyframer chunks (frame range,
// nodes and their tracks). The show's data generator writes its scene with it
// and the tests build their scene fixtures with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace threeds {

// The chunk ids of the format that the show reads or that real files carry
// around them.
enum ChunkId : uint16_t {
  kMain = 0x4D4D,
  kFileVersion = 0x0002,
  kEditor = 0x3D3D,
  kMeshVersion = 0x3D3E,
  kMaterialName = 0xA000,
  kTextureMap = 0xA200,
  kMapFileName = 0xA300,
  kMaterialBlock = 0xAFFF,
  kNamedObject = 0x4000,
  kTriangleMesh = 0x4100,
  kVertexList = 0x4110,
  kFaceList = 0x4120,
  kFaceMaterial = 0x4130,
  kMappingList = 0x4140,
  kLocalSystem = 0x4160,
  kLight = 0x4600,
  kCamera = 0x4700,
  kKeyframer = 0xB000,
  kObjectNode = 0xB002,
  kCameraNode = 0xB003,
  kCameraTargetNode = 0xB004,
  kLightNode = 0xB005,
  kLightTargetNode = 0xB006,
  kSpotlightNode = 0xB007,
  kFrameRange = 0xB008,
  kNodeHeader = 0xB010,
  kInstanceName = 0xB011,
  kPivot = 0xB013,
  kPositionTrack = 0xB020,
  kRotationTrack = 0xB021,
  kScaleTrack = 0xB022,
  kRollTrack = 0xB024,
  kNodeId = 0xB030,
};

// Little-endian bytes with a stack of open chunks. begin() writes a header
// whose length end() fills in: the 6 header bytes, the data and every chunk
// written in between.
class ChunkWriter {
public:
  ChunkWriter &begin(uint16_t id);
  ChunkWriter &end();
  // A header with a fixed length that end() never changes (for files that
  // lie about their lengths).
  ChunkWriter &header(uint16_t id, uint32_t length);

  ChunkWriter &u8(uint8_t v);
  ChunkWriter &u16(uint16_t v);
  ChunkWriter &u32(uint32_t v);
  ChunkWriter &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ChunkWriter &f32(float v);
  // The text and its NUL terminator.
  ChunkWriter &str(std::string_view s);
  ChunkWriter &bytes(std::span<const uint8_t> b);

  std::size_t size() const { return out_.size(); }
  std::size_t open_chunks() const { return open_.size(); }
  // The bytes so far; every chunk should be closed first.
  const std::vector<uint8_t> &data() const { return out_; }
  // Writes the bytes to `path`; false when the file cannot be written.
  bool save(const std::string &path) const;

private:
  std::vector<uint8_t> out_;
  std::vector<std::size_t> open_; // offsets of the open chunks' headers
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct Triangle {
  uint16_t a = 0, b = 0, c = 0;
  uint16_t flags = 0; // 0x08: wraps in U, 0x10: wraps in V; edge bits below
};

struct MaterialGroup {
  std::string material = {};
  std::vector<uint16_t> faces = {};
};

struct TexCoord {
  float u = 0, v = 0;
};

// The mesh's local coordinate system: three axes and the origin.
struct LocalSystem {
  Vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1};
  Vec3 origin{};
};

struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> faces;
  std::vector<MaterialGroup> groups; // written inside the face list
  std::vector<TexCoord> mapping;     // written when not empty
  std::optional<LocalSystem> local = LocalSystem{};
};

// The main chunk with a file version (left open), and the editor chunk with
// a mesh version (left open). The mesh version chunk right after the editor
// header matters: a reader that tests ids in a fixed order may not recognise
// the chunk that directly follows the editor header, and the version chunk is
// one nobody needs.
void begin_file(ChunkWriter &w);
void begin_editor(ChunkWriter &w);

// A material block with its name and, when `map` is not empty, a texture map
// naming the file.
void write_material(ChunkWriter &w, std::string_view name, std::string_view map);
void write_mesh_object(ChunkWriter &w, std::string_view name, const Mesh &mesh);
void write_camera_object(ChunkWriter &w, std::string_view name, Vec3 pos, Vec3 target, float bank,
                         float lens);
void write_light_object(ChunkWriter &w, std::string_view name, Vec3 pos);

// The pieces of a triangle mesh, for fixtures that need them on their own.
void write_vertex_list(ChunkWriter &w, std::span<const Vec3> vertices);
void write_face_list(ChunkWriter &w, std::span<const Triangle> faces,
                     std::span<const MaterialGroup> groups = {});
void write_face_material(ChunkWriter &w, const MaterialGroup &group);
void write_mapping_list(ChunkWriter &w, std::span<const TexCoord> mapping);
void write_local_system(ChunkWriter &w, const LocalSystem &local);

// One key of a track. The spline flags say which optional floats precede the
// key's values (one per set bit, low bit first); `spline` holds them as
// written, so a fixture may also write the wrong number of them.
struct Key {
  uint32_t frame = 0;
  std::vector<float> values = {}; // x y z; angle ax ay az; or a single roll
  uint16_t spline_flags = 0;
  std::vector<float> spline = {};
};

struct Track {
  uint16_t flags = 0;
  std::vector<Key> keys = {};
  // The count written into the header; the number of keys when unset.
  std::optional<uint32_t> count = {};
};

// The keyframer chunk with its frame range (left open).
void begin_keyframer(ChunkWriter &w, int32_t first, int32_t last);
// A node block of the given kind (kObjectNode ... kSpotlightNode) with its
// node id and header (left open): the tracks follow, then w.end().
void begin_node(ChunkWriter &w, uint16_t kind, uint16_t id, std::string_view name,
                uint16_t parent = 0xffff);
void write_instance_name(ChunkWriter &w, std::string_view name);
void write_pivot(ChunkWriter &w, Vec3 pivot);
// A track chunk: kPositionTrack, kRotationTrack, kScaleTrack or kRollTrack.
void write_track(ChunkWriter &w, uint16_t id, const Track &track);
// A whole object node for a mesh that stays where its own matrix puts it:
// pivot at the origin and one key each of no move, no turn and unit scale.
void write_static_object_node(ChunkWriter &w, uint16_t id, std::string_view name);

} // namespace threeds
