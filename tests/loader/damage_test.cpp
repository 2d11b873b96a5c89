// Damaged and hostile scene files: what the loader refuses (with a reason
// naming the chunk and its offset), what it tolerates, and the bounds it
// keeps whatever the bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/fatal.h"
#include "scene/arena.h"
#include "scene_fixture.h"

using namespace fixture;
using threeds::Vec3;

namespace {

// Quiet NaN and infinity are written into vertices, camera and light values, keys, mapping
// coordinates and local systems to check each finiteness refusal.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds the prefix every refusal reason must begin with: chunk_text(0x4000, 12) gives "scene.3ds:
// chunk 0x4000 at offset 12: ". The id is printed as four upper-case hex digits, and 64 bytes
// leave room for any 16-bit id and offset.
std::string chunk_text(uint16_t id, std::size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "scene.3ds: chunk 0x%04X at offset %zu: ", id, offset);
  return text;
}

// A file built by `body`, which writes editor chunks and returns the offset
// of the chunk the refusal must name.
struct Refusal {
  // Label for the case, printed with any failed expectation.
  const char *what;
  // Chunk id the reason must name, compared through chunk_text.
  uint16_t id;
  // Writes the chunks after the editor header and returns the byte offset of the chunk the reason
  // must name; it may leave chunks open.
  std::function<std::size_t(ChunkWriter &)> body;
  // Text that must appear somewhere in the reason after the prefix.
  const char *why;
};

// Leaves the named object "M" and its triangle mesh open, so the caller can add chunks inside the
// mesh. It returns the size after the vertex list, which is where the next chunk, the face,
// mapping or local system list, begins.
std::size_t open_mesh(ChunkWriter &w, std::vector<Vec3> vertices) {
  w.begin(threeds::kNamedObject).str("M");
  w.begin(threeds::kTriangleMesh);
  threeds::write_vertex_list(w, vertices);
  return w.size();
}

const std::vector<Vec3> kTriangle = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};

// Wraps body in the file and editor chunks and passes the offset out through a parameter. The loop
// then closes every chunk body left open, so each case only writes what it tests.
std::vector<uint8_t> file_of(const std::function<std::size_t(ChunkWriter &)> &body,
                             std::size_t &offset) {
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  offset = body(w);
  while (w.open_chunks() > 0)
    w.end();
  return w.data();
}

// Closes the editor chunk and writes a keyframer spanning frames 0 to 10 with one object node
// named "Dummy". The track gets two keys: frame 0 of zeros, as wide as values, then frame 5
// holding values. The bad number therefore sits in the second key, and the returned offset is the
// track chunk's.
std::size_t key_track(ChunkWriter &w, uint16_t track, std::vector<float> values) {
  w.end(); // leave the editor chunk
  threeds::begin_keyframer(w, 0, 10);
  threeds::begin_node(w, threeds::kObjectNode, 0, "Dummy");
  const std::size_t at = w.size();
  const std::vector<float> zeros(values.size(), 0.0f);
  threeds::write_track(w, track, {0, {{0, zeros}, {5, values}}});
  return at;
}

} // namespace

TEST(LoaderRefuses, DamagedFilesWithAReasonNamingTheChunkAndItsOffset) {
  const Refusal cases[] = {
      {"face naming a missing vertex", 0x4120,
       [](ChunkWriter &w) {
         const std::size_t at = open_mesh(w, kTriangle);
         // Face 1 is {0, 1, 3}; with three vertices the highest valid index is 2, so the face list
         // chunk is refused.
         threeds::write_face_list(w, std::vector<threeds::Triangle>{{0, 1, 2}, {0, 1, 3}});
         return at;
       },
       "face 1 names vertex 3 of a mesh with 3 vertices"},
      {"chunk length below 6", 0x1234,
       [](ChunkWriter &w) {
         const std::size_t at = w.size();
         // A length of 5 cannot even hold the 6-byte header. The two u32 values keep the file long
         // enough that the length check, not a cut-short header, is what fails.
         w.header(0x1234, 5).u32(0).u32(0);
         return at;
       },
       "length 5 is below 6"},
      {"zero chunk length", 0x4000,
       [](ChunkWriter &w) {
         const std::size_t at = w.size();
         w.header(0x4000, 0);
         return at;
       },
       "length 0 is below 6"},
      {"chunk length past the end of the file", 0x4000,
       [](ChunkWriter &w) {
         const std::size_t at = w.size();
         // Only the header and "Box" follow, far fewer than 1000 bytes, so the length runs past
         // the file's end.
         w.header(0x4000, 1000).str("Box");
         return at;
       },
       "length 1000 runs past the end of the file"},
      {"NaN vertex", 0x4110,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
         // The offset is taken before the vertex list, because that chunk itself is the one
         // refused; the second vertex has a NaN y.
         const std::size_t at = w.size();
         threeds::write_vertex_list(w, std::vector<Vec3>{{0, 0, 0}, {1, kNaN, 0}});
         return at;
       },
       "a vertex value is not a finite number"},
      {"infinite vertex", 0x4110,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
         const std::size_t at = w.size();
         threeds::write_vertex_list(w, std::vector<Vec3>{{0, 0, -kInf}});
         return at;
       },
       "a vertex value is not a finite number"},
      {"camera lens not a number", 0x4700,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("Cam");
         // The offset names the camera chunk, taken before begin. Seven finite floats come first,
         // so the NaN is the eighth camera value.
         const std::size_t at = w.size();
         w.begin(threeds::kCamera);
         for (int i = 0; i < 7; ++i)
           w.f32(1.0f);
         w.f32(kNaN);
         return at;
       },
       "a camera value is not a finite number"},
      {"light at infinity", 0x4600,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("Lamp");
         const std::size_t at = w.size();
         w.begin(threeds::kLight).f32(0).f32(kInf).f32(0);
         return at;
       },
       "a light value is not a finite number"},
      {"position key not a number", 0xB020,
       [](ChunkWriter &w) {
         return key_track(w, threeds::kPositionTrack, {1, kNaN, 3});
       },
       "a key value is not a finite number"},
      {"rotation key angle infinite", 0xB021,
       [](ChunkWriter &w) {
         return key_track(w, threeds::kRotationTrack, {kInf, 0, 0, 1});
       },
       "a key value is not a finite number"},
      {"scale key not a number", 0xB022,
       [](ChunkWriter &w) {
         return key_track(w, threeds::kScaleTrack, {kNaN, 1, 1});
       },
       "a key value is not a finite number"},
      {"roll key not a number", 0xB024,
       [](ChunkWriter &w) { return key_track(w, threeds::kRollTrack, {kNaN}); },
       "a key value is not a finite number"},
      {"mapping coordinate not a number", 0x4140,
       [](ChunkWriter &w) {
         open_mesh(w, kTriangle);
         const std::size_t at = w.size();
         // Only the second coordinate pair holds the NaN, so the first must not hide it.
         threeds::write_mapping_list(w, std::vector<threeds::TexCoord>{{0, 0}, {kNaN, 0}});
         return at;
       },
       "a mapping coordinate is not a finite number"},
      {"mapping coordinate beyond float range in texels", 0x4140,
       [](ChunkWriter &w) {
         open_mesh(w, kTriangle);
         const std::size_t at = w.size();
         // 3e38 is a finite float, but a mapping of 0.5 loads as u 128 in the test below, a factor
         // of 256. 3e38 times 256 is about 7.7e38, above the float maximum of about 3.4e38, so the
         // scaled value is no longer finite.
         threeds::write_mapping_list(w, std::vector<threeds::TexCoord>{{0, 3e38f}});
         return at;
       },
       "a mapping coordinate is not a finite number"},
      {"local system not a number", 0x4160,
       [](ChunkWriter &w) {
         open_mesh(w, kTriangle);
         const std::size_t at = w.size();
         // The second axis of the local system has a NaN y.
         threeds::write_local_system(w, {{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}, {}});
         return at;
       },
       "a local coordinate system value is not a finite number"},
      {"vertex overflowing in object space", 0x4110,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
         const std::size_t at = w.size();
         // The vertex is finite as written, and the local system follows it in the same mesh. Once
         // the vertex is expressed in a system whose x axis is only 1e-3 long, the result
         // overflows. The reason still names the vertex list, at the offset taken before it.
         threeds::write_vertex_list(w, std::vector<Vec3>{{3e38f, 0, 0}});
         threeds::write_local_system(w, {{1e-3f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}});
         return at;
       },
       "vertex 0 is not a finite number in the mesh's local coordinate system"},
      {"camera chunk too short for its data", 0x4700,
       [](ChunkWriter &w) {
         w.begin(threeds::kNamedObject).str("Cam");
         const std::size_t at = w.size();
         // Four floats close the camera chunk, while the lens case above shows a camera reads at
         // least eight.
         w.begin(threeds::kCamera).f32(1).f32(2).f32(3).f32(4).end();
         return at;
       },
       "its data runs past the chunk's end"},
      {"object name without its terminator", 0x4000,
       [](ChunkWriter &w) {
         const std::size_t at = w.size();
         // The header claims 9 bytes, 6 of header plus "Box", with no terminating zero. The string
         // reaches the chunk's end, and the 0x0100 chunk that follows lies outside it.
         w.header(0x4000, 9).u8('B').u8('o').u8('x');
         w.begin(0x0100).end();
         return at;
       },
       "a string runs past the chunk's end"},
      {"track header cut short", 0xB020,
       [](ChunkWriter &w) {
         w.end();
         threeds::begin_keyframer(w, 0, 10);
         threeds::begin_node(w, threeds::kObjectNode, 0, "Dummy");
         const std::size_t at = w.size();
         // The track chunk holds only a u16 and a u32, too few bytes for its header.
         w.begin(threeds::kPositionTrack).u16(0).u32(0).end();
         return at;
       },
       "its data runs past the chunk's end"},
  };
  // The scene must be absent, and rfind at position 0 checks that chunk_text is a prefix of the
  // reason, not just somewhere in it.
  for (const Refusal &c : cases) {
    std::size_t offset = 0;
    const Loaded r = load(file_of(c.body, offset));
    EXPECT_EQ(r.head, nullptr) << c.what;
    EXPECT_EQ(r.reason.rfind(chunk_text(c.id, offset), 0), 0u) << c.what << ": " << r.reason;
    EXPECT_NE(r.reason.find(c.why), std::string::npos) << c.what << ": " << r.reason;
  }
}

TEST(LoaderRefuses, HeadersCutShortAndMainChunksPastTheEnd) {
  // The main chunk claims 3 bytes that hold no complete header.
  ChunkWriter w;
  w.begin(threeds::kMain);
  threeds::write_light_object(w, "Lamp", {0, 0, 0});
  const std::size_t tail = w.size();
  // Three bytes remain inside the main chunk: enough for the 0x4000 id but not for the rest of a
  // 6-byte header.
  w.u8(0x00).u8(0x40).u8(0x06);
  w.end();
  Loaded r = load(w.data());
  EXPECT_EQ(r.head, nullptr);
  EXPECT_EQ(r.reason,
            chunk_text(0x4000, tail) + "the chunk header is cut short by the end of the file");

  // A main chunk longer than the file.
  ChunkWriter big;
  // header writes the length 4096 as given; the file is far shorter. Here the text is searched for
  // anywhere in the reason, at offset 0.
  big.header(threeds::kMain, 4096);
  threeds::write_light_object(big, "Lamp", {0, 0, 0});
  r = load(big.data());
  EXPECT_EQ(r.head, nullptr);
  EXPECT_NE(r.reason.find(chunk_text(0x4D4D, 0) + "length 4096 runs past the end of the file"),
            std::string::npos)
      << r.reason;
}

TEST(LoaderTolerates, CountsThatRunPastTheirChunkAreCutAtItsEnd) {
  // Each list claims more records than its chunk holds; the walk goes on with
  // the chunk after it.
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
  // Claims 500 vertices but holds four (12 floats); the two trailing bytes are shorter than a
  // vertex and are skipped.
  w.begin(threeds::kVertexList).u16(500);
  for (float f : {0.f, 0.f, 0.f, 20.f, 0.f, 0.f, 0.f, 20.f, 0.f, 20.f, 20.f, 0.f})
    w.f32(f);
  w.u16(0xABCD).end(); // a stray tail shorter than a vertex
  // Claims 9 coordinate pairs and holds one; 0.5 loads as u 128.
  w.begin(threeds::kMappingList).u16(9).f32(0.5f).f32(0.5f).end();
  w.begin(threeds::kLocalSystem).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1);
  w.f32(0).f32(0).f32(0).end();
  // Claims 40 faces and holds two, each of three indices and a flags word: {0,1,2} and {1,3,2}.
  w.begin(threeds::kFaceList).u16(40).u16(0).u16(1).u16(2).u16(0).u16(1).u16(3).u16(2).u16(0).end();
  // Claims 70 faces for FLARE and lists only face 1, so only faces[1] differs in material.
  w.begin(threeds::kFaceMaterial).str("FLARE").u16(70).u16(1).end();
  w.end().end();
  threeds::write_light_object(w, "After", {20, 0, 0});
  w.end();
  threeds::begin_keyframer(w, 0, 50);
  threeds::begin_node(w, threeds::kObjectNode, 3, "M");
  // The last Track field is the key count written to the file: 1000 claimed against two keys
  // present.
  threeds::Track track{0, {{0, {0, 0, 0}}, {10, {20, 0, 0}}}, 1000};
  threeds::write_track(w, threeds::kPositionTrack, track);
  // 70000 is 0x11170; its low 16 bits give 4464, still more than the three keys, so the count is
  // cut at the chunk's end.
  threeds::write_track(w, threeds::kRollTrack, {0, {{0, {1}}, {4, {2}}, {8, {3}}}, 70000});
  w.end().end().end();

  const Loaded r = load(w.data());
  ASSERT_NE(r.head, nullptr) << r.reason;
  SceneNode *m = node_named(r.head, "M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->object->vertcnt, 4u);
  EXPECT_EQ(m->object->verts[0]->u, 128.0f);
  ASSERT_EQ(m->object->facecnt, 2u);
  EXPECT_EQ(m->object->faces[0]->mat, 1);
  EXPECT_EQ(m->object->faces[1]->mat, 2) << "FLARE";
  EXPECT_NE(node_named(r.head, "After"), nullptr);
  // The light written after the damaged mesh still loads, which shows the walk resumed with the
  // next chunk.
  EXPECT_EQ(lightcnt, 1);
  ASSERT_NE(m->track, nullptr);
  EXPECT_EQ(key_count(m->track->poskeys), 2);
  EXPECT_EQ(key_count(m->track->rollkeys), 3) << "only the low 16 bits of the count are used";
  EXPECT_EQ(m->id, 3);
}

TEST(LoaderTolerates, ChunksWithNothingToAttachToAreReadAndDropped) {
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  // With no named object open, the mesh and the lists after it have no owner. Even the face naming
  // vertex 9 is read and dropped instead of refused.
  w.begin(threeds::kTriangleMesh).end(); // no named object yet
  threeds::write_vertex_list(w, kTriangle);
  threeds::write_face_list(w, std::vector<threeds::Triangle>{{0, 1, 9}});
  threeds::write_mapping_list(w, std::vector<threeds::TexCoord>{{0.5f, 0.5f}});
  threeds::write_local_system(w, {});
  w.begin(threeds::kLight).f32(1).f32(2).f32(3).end();
  w.begin(threeds::kCamera).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(35).end();
  threeds::write_mesh_object(w, "Real", mesh(kTriangle, {{0, 1, 2}}));
  w.end();
  threeds::begin_keyframer(w, 0, 10);
  // A track before any node header and an instance name with no node to rename are dropped, so
  // "Real" ends with no track.
  threeds::write_track(w, threeds::kPositionTrack, {0, {{0, {1, 2, 3}}}}); // before any node
  threeds::write_instance_name(w, "Nobody");
  w.end().end();
  const Loaded r = load(w.data());
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(list_length(r.head), 1);
  EXPECT_EQ(objcnt, 1);
  EXPECT_EQ(camcnt, 0);
  EXPECT_EQ(lightcnt, 0);
  EXPECT_STREQ(r.head->name, "Real");
  EXPECT_EQ(r.head->track, nullptr);
}

// Whatever the bytes, a load ends (with a scene or a reason), stays inside
// its arrays (the sanitizer build checks that) and holds memory in proportion
// to the file's size, plus the fixed tables and the 29 textures.
TEST(LoaderBounds, MutatedFilesLoadOrAreRefusedWithinBoundedMemory) {
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  threeds::write_material(w, "BRICK", "brick.gif");
  threeds::Mesh m =
      mesh({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {20, 20, 5}}, {{0, 1, 2, 8}, {1, 3, 2}});
  m.mapping = {{0, 0}, {0.9f, 0}, {0, 0.9f}, {1, 1}};
  m.groups = {{"BRICK", {1}}};
  threeds::write_mesh_object(w, "Box", m);
  threeds::write_camera_object(w, "Cam", {0, -100, 50}, {0, 0, 0}, 5, 35);
  threeds::write_light_object(w, "Lamp", {10, 10, 10});
  w.end();
  threeds::begin_keyframer(w, 0, 100);
  threeds::begin_node(w, threeds::kCameraNode, 0, "Cam");
  threeds::write_track(w, threeds::kPositionTrack, {0, {{0, {0, -100, 50}}, {100, {0, 100, 50}}}});
  threeds::write_track(w, threeds::kRollTrack, {0, {{0, {0}}, {50, {30}}}});
  w.end();
  threeds::begin_node(w, threeds::kObjectNode, 1, "Box", 0);
  threeds::write_track(w, threeds::kRotationTrack, {0, {{0, {0, 0, 0, 1}}, {50, {1, 0, 0, 1}}}});
  w.end().end().end();
  const std::vector<uint8_t> original = w.data();

  // A fixed seed makes every round reproducible from its number.
  std::mt19937 rng(1234);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = original;
    // Each round makes 1 to 4 edits, each one of: overwrite a byte, flip one bit, or cut the file
    // just after the chosen byte.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 3) {
      case 0:
        bytes[at] = static_cast<uint8_t>(rng());
        break;
      case 1:
        bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      default:
        bytes.resize(at + 1);
        break;
      }
    }
    std::string text;
    Loaded r;
    try {
      r = load(bytes);
    } catch (const FatalError &e) {
      text = e.text; // a singular local system ends through error(3, ...)
    }
    if (r.head)
      ++loaded;
    else
      ++refused;
    EXPECT_TRUE(r.head || !r.reason.empty() || !text.empty()) << "round " << round;
    // The limit is checked per round against the mutated size, so a file cut short must also hold
    // less memory.
    EXPECT_LE(scene_bytes_held(), 100 * bytes.size() + 30 * 65536 + 4096) << "round " << round;
  }
  // Both counts over 100 show the mutations reach past the first chunks in both directions,
  // neither all fatal nor all harmless.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}

// The vertex and face arrays grow one entry per record; the arena moves a
// growing block with room to spare, so a long list costs a logarithmic
// number of copies rather than one per vertex.
TEST(LoaderBounds, ArraysGrownOneEntryAtATimeMoveRarely) {
  // Clears the arena so the count starts from an empty vertex array, and again at the end so later
  // tests start empty.
  engine_reset();
  Object *obj = newobject();
  int moves = 0;
  Vertex **last = nullptr;
  for (int i = 0; i < 65535; ++i) {
    newvert(obj);
    // A move is counted each time the array pointer changes after a single append.
    if (obj->verts != last) ++moves;
    last = obj->verts;
  }
  EXPECT_EQ(obj->vertcnt, 65535u);
  // For scale, growth by doubling from one entry would need 16 moves to reach 65535 entries.
  EXPECT_LE(moves, 20);
  for (uint32_t i = 0; i < obj->vertcnt; ++i)
    ASSERT_NE(obj->verts[i], nullptr);
  engine_reset();
}
