/*
 * Builds 3D Studio chunk files in memory as little-endian bytes. ChunkWriter keeps a stack of
 * header offsets: begin() pushes one and writes a zero length, and end() pops it and patches in
 * the real length, so each begin() needs a matching end() in nesting order. begin_file,
 * begin_editor, begin_keyframer and begin_node leave their outer chunk open for the caller to fill
 * and close. The other free functions balance their own begin() and end() calls. The result is
 * read through data() or written to disk with save().
 */
#include "datagen/threeds/threeds_writer.h"

#include <bit>
#include <cstdio>
#include <memory>

#include "core/file.h"

namespace threeds {

ChunkWriter &ChunkWriter::begin(uint16_t id) {
  open_.push_back(out_.size());
  return u16(id).u32(0);
}

ChunkWriter &ChunkWriter::end() {
  // An end() with nothing open is ignored.
  if (open_.empty()) return *this;
  const std::size_t start = open_.back();
  open_.pop_back();
  // The length runs from the header's first byte to the current end: a chunk begun at offset 10
  // holding one u32 ends at 20, so 10 goes into offsets 12 to 15, low byte first.
  const auto length = static_cast<uint32_t>(out_.size() - start);
  for (int i = 0; i < 4; ++i)
    out_[start + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
  return *this;
}

// Nothing is pushed on the stack, so end() never closes this header and its length stays as given.
ChunkWriter &ChunkWriter::header(uint16_t id, uint32_t length) { return u16(id).u32(length); }

ChunkWriter &ChunkWriter::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

ChunkWriter &ChunkWriter::u16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  out_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

ChunkWriter &ChunkWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

// The float's bit pattern goes through u32, so floats come out low byte first like the integers,
// whatever the host's byte order.
ChunkWriter &ChunkWriter::f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }

ChunkWriter &ChunkWriter::str(std::string_view s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return u8(0);
}

ChunkWriter &ChunkWriter::bytes(std::span<const uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}

bool ChunkWriter::save(const std::string &path) const {
  File f = open_file(path.c_str(), "wb");
  if (!f) return false;
  if (std::fwrite(out_.data(), 1, out_.size(), f.get()) != out_.size()) return false;
  // The file is closed explicitly so that a failing fclose, where buffered bytes may be flushed,
  // makes save return false.
  return std::fclose(f.release()) == 0;
}

namespace {

// Twelve bytes: x, y and z as floats.
void vec3(ChunkWriter &w, Vec3 v) { w.f32(v.x).f32(v.y).f32(v.z); }

} // namespace

// Writes file version 3; the main chunk stays open, so the caller closes it last.
void begin_file(ChunkWriter &w) {
  w.begin(kMain);
  w.begin(kFileVersion).u32(3).end();
}

void begin_editor(ChunkWriter &w) {
  w.begin(kEditor);
  w.begin(kMeshVersion).u32(3).end();
}

void write_material(ChunkWriter &w, std::string_view name, std::string_view map) {
  w.begin(kMaterialBlock);
  w.begin(kMaterialName).str(name).end();
  if (!map.empty()) {
    w.begin(kTextureMap);
    w.begin(kMapFileName).str(map).end();
    w.end();
  }
  w.end();
}

void write_vertex_list(ChunkWriter &w, std::span<const Vec3> vertices) {
  // The count goes in as 16 bits, followed by 12 bytes for each vertex.
  w.begin(kVertexList).u16(static_cast<uint16_t>(vertices.size()));
  for (const Vec3 &v : vertices)
    vec3(w, v);
  w.end();
}

void write_face_material(ChunkWriter &w, const MaterialGroup &group) {
  w.begin(kFaceMaterial).str(group.material).u16(static_cast<uint16_t>(group.faces.size()));
  for (uint16_t f : group.faces)
    w.u16(f);
  w.end();
}

void write_face_list(ChunkWriter &w, std::span<const Triangle> faces,
                     std::span<const MaterialGroup> groups) {
  // Each face record is 8 bytes: three vertex indices and the flags; the material groups follow
  // inside this same chunk.
  w.begin(kFaceList).u16(static_cast<uint16_t>(faces.size()));
  for (const Triangle &t : faces)
    w.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
  for (const MaterialGroup &g : groups)
    write_face_material(w, g);
  w.end();
}

void write_mapping_list(ChunkWriter &w, std::span<const TexCoord> mapping) {
  w.begin(kMappingList).u16(static_cast<uint16_t>(mapping.size()));
  for (const TexCoord &t : mapping)
    w.f32(t.u).f32(t.v);
  w.end();
}

void write_local_system(ChunkWriter &w, const LocalSystem &local) {
  w.begin(kLocalSystem);
  vec3(w, local.x_axis);
  vec3(w, local.y_axis);
  vec3(w, local.z_axis);
  vec3(w, local.origin);
  w.end();
}

// kTriangleMesh nests in kNamedObject, with sub-chunks in the order vertex list, optional mapping,
// optional local system, faces; the two end() calls close the mesh, then the object.
void write_mesh_object(ChunkWriter &w, std::string_view name, const Mesh &mesh) {
  w.begin(kNamedObject).str(name);
  w.begin(kTriangleMesh);
  write_vertex_list(w, mesh.vertices);
  if (!mesh.mapping.empty()) write_mapping_list(w, mesh.mapping);
  if (mesh.local) write_local_system(w, *mesh.local);
  write_face_list(w, mesh.faces, mesh.groups);
  w.end();
  w.end();
}

// The camera payload is 32 bytes: position, target, bank and lens.
void write_camera_object(ChunkWriter &w, std::string_view name, Vec3 pos, Vec3 target, float bank,
                         float lens) {
  w.begin(kNamedObject).str(name);
  w.begin(kCamera);
  vec3(w, pos);
  vec3(w, target);
  w.f32(bank).f32(lens);
  w.end();
  w.end();
}

void write_light_object(ChunkWriter &w, std::string_view name, Vec3 pos) {
  w.begin(kNamedObject).str(name);
  w.begin(kLight);
  vec3(w, pos);
  w.end();
  w.end();
}

void begin_keyframer(ChunkWriter &w, int32_t first, int32_t last) {
  w.begin(kKeyframer);
  // The frame range is two signed 32-bit values, first then last.
  w.begin(kFrameRange).i32(first).i32(last).end();
}

void begin_node(ChunkWriter &w, uint16_t kind, uint16_t id, std::string_view name,
                uint16_t parent) {
  w.begin(kind);
  w.begin(kNodeId).u16(id).end();
  // The header holds the name, two 16-bit zeros, then the parent id, written as passed (0xffff by
  // default).
  w.begin(kNodeHeader).str(name).u16(0).u16(0).u16(parent).end();
}

void write_instance_name(ChunkWriter &w, std::string_view name) {
  w.begin(kInstanceName).str(name).end();
}

void write_pivot(ChunkWriter &w, Vec3 pivot) {
  w.begin(kPivot);
  vec3(w, pivot);
  w.end();
}

void write_track(ChunkWriter &w, uint16_t id, const Track &track) {
  // The track header is the flags, two zero u32 values, then the key count.
  w.begin(id).u16(track.flags).u32(0).u32(0);
  // With count set, the header can disagree with the number of keys that follow.
  w.u32(track.count.value_or(static_cast<uint32_t>(track.keys.size())));
  // Each key is frame (u32), spline flags (u16), the spline floats, then the values; one static
  // position key takes 18 bytes, so its track is 38 bytes with the 6-byte header.
  for (const Key &k : track.keys) {
    w.u32(k.frame).u16(k.spline_flags);
    for (float s : k.spline)
      w.f32(s);
    for (float v : k.values)
      w.f32(v);
  }
  w.end();
}

void write_static_object_node(ChunkWriter &w, uint16_t id, std::string_view name) {
  begin_node(w, kObjectNode, id, name);
  write_pivot(w, {0, 0, 0});
  Track pos, rot, scale;
  pos.keys.push_back({0, {0, 0, 0}, 0, {}});
  // Rotation values are angle then axis: a zero turn about (0, 0, 1).
  rot.keys.push_back({0, {0, 0, 0, 1}, 0, {}});
  scale.keys.push_back({0, {1, 1, 1}, 0, {}});
  write_track(w, kPositionTrack, pos);
  write_track(w, kRotationTrack, rot);
  write_track(w, kScaleTrack, scale);
  // Closes the node chunk that begin_node left open.
  w.end();
}

} // namespace threeds
