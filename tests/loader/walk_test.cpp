// The file walk and the editor chunks: what the loader builds from materials,
// meshes, cameras and lights, and how it treats what it does not know.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/camera/camera.h"
#include "scene/arena.h"
#include "scene_fixture.h"

using namespace fixture;
using threeds::Triangle;
using threeds::Vec3;

namespace {

// File units: 20 becomes 1 scene unit once multiplied by 0.05.
const std::vector<Vec3> kTriangle = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};

} // namespace

TEST(LoaderWalk, FileThatDoesNotStartWithTheMainChunkGivesNullAndBuildsNothing) {
  std::vector<uint8_t> bytes = scene_file([](ChunkWriter &w) {
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
  });
  // The main chunk's id has the same byte twice, so changing the first byte makes it a different
  // id in either byte order.
  bytes[0] = 0x4C;
  engine_reset();
  // The counts are set after engine_reset, so zero afterwards shows that the refused load itself
  // clears them.
  objcnt = 7;
  lightcnt = 1;
  std::string reason;
  EXPECT_EQ(load_3ds_scene_bytes(bytes, "scene.3ds", {}, &reason), nullptr);
  EXPECT_NE(reason.find("scene.3ds: not a 3DS scene file"), std::string::npos) << reason;
  // Zero shows that the built-in materials are made only after the header check passes.
  EXPECT_EQ(matcnt, 0) << "no built-in material is made";
  EXPECT_EQ(objcnt, 0);
  EXPECT_EQ(lightcnt, 0);
}

TEST(LoaderWalk, MainChunkAloneGivesNullButTheBuiltInMaterialsExist) {
  ChunkWriter w;
  // A main chunk with nothing inside it.
  w.begin(threeds::kMain).end();
  const Loaded r = load(w.data());
  EXPECT_EQ(r.head, nullptr);
  EXPECT_NE(r.reason.find("no object, camera, light or keyframer node"), std::string::npos);
  // The built-in materials fill slots 1 to 3; the material table is indexed from 1.
  ASSERT_EQ(matcnt, 3);
  const char *names[] = {"DEFAULT", "FLARE", "REFLECTION"};
  const char *maps[] = {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"};
  for (int slot = 1; slot <= 3; ++slot) {
    EXPECT_STREQ(material[slot]->name, names[slot - 1]);
    EXPECT_STREQ(material[slot]->mapname, maps[slot - 1]);
  }
}

TEST(LoaderWalk, UnknownChunksOfAnySizeAreSkippedWithoutEffect) {
  // Unknown chunks are stepped over whole by their length, so neither "Hidden" nor "InMain" nested
  // inside them becomes a node.
  const auto bytes = scene_file([](ChunkWriter &w) {
    w.begin(0x1234).end();                                   // empty, length 6
    w.begin(0x0100).f32(1.0f).u32(0x41104110).end();         // data only
    w.begin(0x7777).begin(0x4000).str("Hidden").end().end(); // an object inside an unknown chunk
    w.begin(0x4D4D).begin(0x4000).str("InMain").end().end(); // the main id met again
    w.begin(0xB001).u16(5).end();                            // a keyframer id nobody handles
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
  });
  const Loaded r = load(bytes);
  ASSERT_NE(r.head, nullptr) << r.reason;
  // Only Box makes a node.
  EXPECT_EQ(list_length(r.head), 1);
  EXPECT_STREQ(r.head->name, "Box");
  EXPECT_EQ(r.head->object->vertcnt, 3u);
  EXPECT_EQ(objcnt, 1);
}

// The chunk right after the editor-data header is recognised only when its id
// is tested after 0x3D3D: a material block there is skipped whole, a named
// object is read.
TEST(LoaderWalk, ChunkRightAfterTheEditorHeaderIsSeenOnlyByLaterTests) {
  struct Case {
    const char *what;
    std::function<void(ChunkWriter &)> first;
    int matcnt;
    int nodes;
  };
  // LOST is not counted, so SEEN still lands in slot 4. The object named First adds a second node.
  // The frame-range chunk sets Firstframe and Lastframe even though it sits inside the editor
  // chunk.
  const Case cases[] = {
      {"material block", [](ChunkWriter &w) { threeds::write_material(w, "LOST", "LOST.GIF"); }, 3,
       1},
      {"named object",
       [](ChunkWriter &w) { threeds::write_mesh_object(w, "First", mesh(kTriangle, {})); }, 3, 2},
      {"keyframer chunk",
       [](ChunkWriter &w) { w.begin(threeds::kFrameRange).i32(5).i32(77).end(); }, 3, 1},
  };
  for (const Case &c : cases) {
    ChunkWriter w;
    threeds::begin_file(w);
    w.begin(threeds::kEditor); // no version chunk: the case's chunk comes first
    c.first(w);
    threeds::write_material(w, "SEEN", "SEEN.GIF");
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}}));
    // Closes the editor and main chunks.
    w.end().end();
    const Loaded r = load(w.data());
    ASSERT_NE(r.head, nullptr) << c.what << ": " << r.reason;
    // SEEN takes the slot after the count the case expects.
    EXPECT_EQ(matcnt, c.matcnt + 1) << c.what;
    EXPECT_STREQ(material[matcnt]->name, "SEEN") << c.what;
    EXPECT_EQ(list_length(r.head), c.nodes) << c.what;
    if (std::string_view(c.what) == "keyframer chunk") {
      EXPECT_EQ(Firstframe, 5);
      EXPECT_EQ(Lastframe, 77);
    }
  }
}

TEST(LoaderMaterials, BlocksTakeTheNextSlotsWithNamesCutTo19Characters) {
  const auto bytes = scene_file([](ChunkWriter &w) {
    threeds::write_material(w, "BRICK", "brick.gif");
    threeds::write_material(w, "A_NAME_LONGER_THAN_NINETEEN", "a_long_file_name_that_is_cut.gif");
    // A block with a name but no map chunk; it gets DEFAULT.LBM as its map.
    w.begin(threeds::kMaterialBlock).begin(threeds::kMaterialName).str("NOMAP").end().end();
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {}));
  });
  const Loaded r = load(bytes);
  ASSERT_NE(r.head, nullptr) << r.reason;
  // Three built-ins plus three blocks.
  ASSERT_EQ(matcnt, 6);
  EXPECT_STREQ(material[4]->name, "BRICK");
  EXPECT_STREQ(material[4]->mapname, "brick.gif");
  // Both strings keep their first 19 characters: "A_NAME_LONGER_THAN_" has exactly 19.
  EXPECT_STREQ(material[5]->name, "A_NAME_LONGER_THAN_");
  EXPECT_STREQ(material[5]->mapname, "a_long_file_name_th");
  EXPECT_STREQ(material[6]->name, "NOMAP");
  EXPECT_STREQ(material[6]->mapname, "DEFAULT.LBM");
}

TEST(LoaderMaterials, NameChunkBeforeAnyBlockRenamesTheLastBuiltInMaterial) {
  const auto bytes = scene_file([](ChunkWriter &w) {
    // A name chunk directly in the editor, with no block open.
    w.begin(threeds::kMaterialName).str("RENAMED").end();
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {}));
  });
  const Loaded r = load(bytes);
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(matcnt, 3);
  EXPECT_STREQ(material[3]->name, "RENAMED");
}

TEST(LoaderMaterials, FaceGroupsSetMaterialNumbersAndIgnoreWhatTheyCannotUse) {
  threeds::Mesh m = mesh({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {20, 20, 0}},
                         {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}, {0, 3, 1}});
  m.groups = {
      {"BRICK", {0, 9, 2}},      // face 9 does not exist: ignored
      {"SNOW", {1}},             //
      {"NO_SUCH_MATERIAL", {3}}, // unknown name: material 1
      {"brick", {3}},            // names are case-sensitive: unknown too
  };
  const auto bytes = scene_file([&](ChunkWriter &w) {
    threeds::write_material(w, "BRICK", "brick.gif");
    threeds::write_material(w, "SNOW", "snow.gif");
    threeds::write_mesh_object(w, "Box", m);
  });
  const Loaded r = load(bytes);
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  // Face 0 is BRICK (slot 4) and face 2 is BRICK too, face 1 is SNOW (slot 5), and face 3 is named
  // only by unknown groups, so it falls back to 1.
  const int16_t expected[] = {4, 5, 4, 1};
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(obj.faces[i]->mat, expected[i]) << "face " << i;
}

TEST(LoaderMaterials, FacesWithoutAGroupUseDefault) {
  const Loaded r = load(scene_file([](ChunkWriter &w) {
    threeds::write_material(w, "BRICK", "brick.gif");
    threeds::write_mesh_object(w, "Box", mesh(kTriangle, {{0, 1, 2}, {2, 1, 0}}));
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  for (uint32_t i = 0; i < 2; ++i) {
    // A material block existing is not enough: ungrouped faces take slot 1 and DEFAULT's texture.
    EXPECT_EQ(r.head->object->faces[i]->mat, 1);
    EXPECT_EQ(r.head->object->faces[i]->texture, material[1]->texture);
  }
}

TEST(LoaderMaterials, SurplusBlocksAreIgnoredWithOneWarningAndTheirNamesGoNowhere) {
  const auto bytes = scene_file([](ChunkWriter &w) {
    // 28 blocks after 3 built-ins: M0 to M25 fill slots 4 to 29, and M26 and M27 are the 2
    // dropped.
    for (int i = 0; i < 28; ++i)
      threeds::write_material(w, "M" + std::to_string(i), "m.gif");
    threeds::Mesh m = mesh(kTriangle, {{0, 1, 2}, {0, 2, 1}});
    m.groups = {{"M25", {0}}, {"M26", {1}}};
    threeds::write_mesh_object(w, "Box", m);
  });
  const Loaded r = load(bytes);
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(matcnt, 29);
  EXPECT_STREQ(material[29]->name, "M25") << "the last slot keeps its own name";
  EXPECT_EQ(r.head->object->faces[0]->mat, 29);
  EXPECT_EQ(r.head->object->faces[1]->mat, 1) << "M26 never got a slot";
  // One warning for both dropped blocks, not one per block.
  EXPECT_EQ(scene_warnings(), std::vector<std::string>{
                                  "scene.3ds: 2 materials beyond the 29 material slots ignored"});
}

TEST(LoaderMesh, VerticesFacesAndFlagsAreStoredAsRead) {
  // Every face uses the same three corners, whose texture coordinates
  // straddle the seam in U and in V, so the wrap bits as read survive.
  std::vector<Triangle> faces = {{0, 1, 2, 0x0007}, {2, 1, 0, 0xffff}, {1, 2, 0, 0x0010}};
  threeds::Mesh m = mesh(kTriangle, faces);
  // Texels 12, 230 and 243 span 231/256, a range the seam test below shows keeps the wrap bit.
  for (float t : {12.0f, 230.0f, 243.0f})
    m.mapping.push_back({t / 256, -t / 256});
  const Loaded r =
      load(scene_file([&](ChunkWriter &w) { threeds::write_mesh_object(w, "Box", m); }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  ASSERT_EQ(obj.facecnt, 3u);
  ASSERT_EQ(obj.vertcnt, 3u);
  const uint8_t wraps[] = {0, 0x18, 0x10};
  for (uint32_t i = 0; i < 3; ++i) {
    const Face &f = *obj.faces[i];
    EXPECT_EQ(f.ia, faces[i].a);
    EXPECT_EQ(f.ib, faces[i].b);
    EXPECT_EQ(f.ic, faces[i].c);
    // A face's corner pointers point at the object's vertices by index.
    EXPECT_EQ(f.vert[0], obj.verts[faces[i].a]);
    EXPECT_EQ(f.vert[1], obj.verts[faces[i].b]);
    EXPECT_EQ(f.vert[2], obj.verts[faces[i].c]);
    // The faces are chained in file order, and the last one ends in null.
    EXPECT_EQ(f.next, i + 1 < 3 ? obj.faces[i + 1] : nullptr);
    EXPECT_EQ(f.wrap, wraps[i]) << "face " << i;
    EXPECT_EQ(f.mat, 1);
  }
  for (uint32_t i = 0; i < 3; ++i) {
    // Vertices are stored at 0.05 times their file values: 20 becomes 1.
    EXPECT_FLOAT_EQ(obj.verts[i]->x, kTriangle[i].x * 0.05f);
    EXPECT_FLOAT_EQ(obj.verts[i]->y, kTriangle[i].y * 0.05f);
    // Freshly loaded vertices are marked as not yet transformed for any frame.
    EXPECT_EQ(obj.verts[i]->frame, kNeverTransformed);
  }
}

TEST(LoaderMesh, LocalSystemMapsVerticesIntoObjectSpaceInSceneUnits) {
  // Axes turned a quarter about z, origin at (10, 20, 30).
  threeds::Mesh m = mesh({{10, 20, 30}, {30, 20, 30}, {10, 60, 34}}, {{0, 1, 2}});
  // The x axis points along file y, the y axis along file -x, and z stays as it is.
  m.local = threeds::LocalSystem{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30}};
  const Loaded r = load(scene_file([&](ChunkWriter &w) { threeds::write_mesh_object(w, "M", m); }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  // The axes are the columns of matrix, the origin its row 3, scaled.
  const float expected[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0.5f, 1.0f, 1.5f, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_FLOAT_EQ(obj.matrix.m[i][j], expected[i][j]) << i << "," << j;
  // The stored vertices, mapped by the scaled matrix, are the file's
  // positions times 0.05; the first vertex sits at the origin.
  EXPECT_FLOAT_EQ(obj.verts[0]->x, 0.0f);
  EXPECT_FLOAT_EQ(obj.verts[0]->y, 0.0f);
  for (uint32_t i = 0; i < 3; ++i) {
    const Vertex &v = *obj.verts[i];
    const Vec3 file = m.vertices[i];
    const float *row[4] = {obj.matrix.m[0], obj.matrix.m[1], obj.matrix.m[2], obj.matrix.m[3]};
    // Row-vector convention: the point times rows 0 to 2, plus row 3 as the translation.
    const float world[3] = {v.x * row[0][0] + v.y * row[1][0] + v.z * row[2][0] + row[3][0],
                            v.x * row[0][1] + v.y * row[1][1] + v.z * row[2][1] + row[3][1],
                            v.x * row[0][2] + v.y * row[1][2] + v.z * row[2][2] + row[3][2]};
    EXPECT_NEAR(world[0], file.x * 0.05, 1e-5) << i;
    EXPECT_NEAR(world[1], file.y * 0.05, 1e-5) << i;
    EXPECT_NEAR(world[2], file.z * 0.05, 1e-5) << i;
    // Each vertex caches the product x*y.
    EXPECT_FLOAT_EQ(v.xy, v.x * v.y);
  }
  // Bounding box over the stored vertices.
  // Stored: (0, 0, 0), (0, 1, 0), (-2, 0, 0.2).
  EXPECT_FLOAT_EQ(obj.bbmin.x, -2.0f);
  EXPECT_FLOAT_EQ(obj.bbmax.x, 0.0f);
  EXPECT_FLOAT_EQ(obj.bbmin.y, 0.0f);
  EXPECT_FLOAT_EQ(obj.bbmax.y, 1.0f);
  EXPECT_FLOAT_EQ(obj.bbmin.z, 0.0f);
  EXPECT_FLOAT_EQ(obj.bbmax.z, 0.2f);
  // The box keeps the cached xy product as well.
  EXPECT_FLOAT_EQ(obj.bbmin.xy, obj.bbmin.x * obj.bbmin.y);
}

TEST(LoaderMesh, MeshWithoutLocalSystemCollapsesToTheOrigin) {
  threeds::Mesh m = mesh(kTriangle, {{0, 1, 2}});
  // Without a local system, every vertex and the face normal stay at zero.
  m.local.reset();
  const Loaded r = load(scene_file([&](ChunkWriter &w) { threeds::write_mesh_object(w, "M", m); }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(obj.verts[i]->x, 0.0f);
    EXPECT_EQ(obj.verts[i]->y, 0.0f);
    EXPECT_EQ(obj.verts[i]->z, 0.0f);
  }
  EXPECT_EQ(obj.faces[0]->nx, 0.0f);
  EXPECT_EQ(obj.faces[0]->nz, 0.0f);
}

TEST(LoaderMesh, FaceAndVertexNormals) {
  // Two faces sharing the edge 0-1: one in the z = 0 plane, one folded up.
  const std::vector<Vec3> v = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {0, 0, 20}, {40, 0, 0}};
  const Loaded r = load(scene_file([&](ChunkWriter &w) {
    // Face 0 gives (0,20,0)x(20,0,0) = (0,0,-400), so (0,0,-1). Face 1 gives (-20,0,20)x(-20,0,0)
    // = (0,-400,0), so (0,-1,0). Face 2 has all three corners on the x axis.
    threeds::write_mesh_object(w, "M", mesh(v, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  struct Normal {
    float x, y, z;
  };
  // n = (P2 - P0) x (P1 - P0), normalised; the collinear face gets (0, 0, 0).
  const Normal faces[] = {{0, 0, -1}, {0, -1, 0}, {0, 0, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(obj.faces[i]->nx, faces[i].x) << i;
    EXPECT_FLOAT_EQ(obj.faces[i]->ny, faces[i].y) << i;
    EXPECT_FLOAT_EQ(obj.faces[i]->nz, faces[i].z) << i;
  }
  // Vertices 0 and 1: mean of the three faces' normals, renormalised; vertex
  // 2 keeps face 0's, vertex 3 face 1's, vertex 4 the collinear face's zero.
  const float h = 1.0f / std::sqrt(2.0f);
  // Vertex 0 sums (0,0,-1)+(0,-1,0)+(0,0,0) = (0,-1,-1); after the mean and renormalising that is
  // (0,-h,-h). Vertex 4's only normal is zero, and it stays zero.
  const Normal verts[] = {{0, -h, -h}, {0, -h, -h}, {0, 0, -1}, {0, -1, 0}, {0, 0, 0}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(obj.verts[i]->nx, verts[i].x, 1e-6) << i;
    EXPECT_NEAR(obj.verts[i]->ny, verts[i].y, 1e-6) << i;
    EXPECT_NEAR(obj.verts[i]->nz, verts[i].z, 1e-6) << i;
  }
}

TEST(LoaderMesh, MappingCoordinatesBecomeWholeTexelsWithVFlipped) {
  struct Case {
    float u, v;
    float texel_u, texel_v;
  };
  // Texel = coordinate times 256, cut toward zero, with V negated: v 0.25 gives 64, so -64, and v
  // -1.5 gives -384, so 384. u = 3.0 gives 768, which is not reduced into 0 to 255.
  const Case cases[] = {
      {0.5f, 0.25f, 128.0f, -64.0f},
      {1.0f / 512, -1.0f / 512, 0.0f, 0.0f}, // rounded toward zero
      {0.999f, 0.999f, 255.0f, -255.0f},     // 255.744 -> 255
      {-0.3f, -1.5f, -76.0f, 384.0f},        // -76.8 -> -76
      {3.0f, 0.0f, 768.0f, 0.0f},
  };
  std::vector<Vec3> verts(std::size(cases));
  threeds::Mesh m = mesh(verts, {});
  for (const Case &c : cases)
    m.mapping.push_back({c.u, c.v});
  m.mapping.push_back({9, 9}); // more coordinates than vertices: ignored
  const Loaded r = load(scene_file([&](ChunkWriter &w) { threeds::write_mesh_object(w, "M", m); }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.head->object->verts[i]->u, cases[i].texel_u) << i;
    EXPECT_EQ(r.head->object->verts[i]->v, cases[i].texel_v) << i;
  }
}

// The seam correction, on faces whose corners carry the given texel
// coordinates in U (or, with the V bit, in V).
TEST(LoaderMesh, SeamCorrectionMovesCornersOfFacesThatStraddleTheSeam) {
  struct Case {
    float t[3];     // texel coordinates of P0, P1, P2
    float out[3];   // after the correction
    int32_t offset; // uwrap / vwrap
    bool keeps_bit;
  };
  // The range is the largest corner minus the smallest. The seam is corrected only when the range
  // lies between 205/256 and 231/256 in these cases. Corners below 128 then gain 256, and the wrap
  // bit is kept; otherwise the bit is cleared.
  const Case cases[] = {
      {{12, 230, 243}, {268, 230, 243}, 1, true},   // range 231/256
      {{0, 128, 253}, {0, 128, 253}, 0, false},     // range 253/256: too wide
      {{128, 10, 240}, {128, 266, 240}, 1, true},   // 128 (0.5) never moves
      {{100, 110, 120}, {100, 110, 120}, 0, false}, // narrow: no seam
      {{0, 205, 10}, {256, 205, 266}, 1, true},     // range 205/256 = 0.80078
      {{0, 204, 10}, {0, 204, 10}, 0, false},       // range 204/256 = 0.796875
  };
  // Each case runs once on U and once on V; V is written negated so that after the flip it loads
  // as the same texel.
  for (uint8_t bit : {kWrapU, kWrapV}) {
    std::vector<Vec3> verts(3 * std::size(cases));
    std::vector<Triangle> faces;
    threeds::Mesh m = mesh(verts, {});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // Every face gets three vertices of its own, so each case's mapping stays separate.
      const auto base = static_cast<uint16_t>(3 * i);
      m.faces.push_back(
          {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), bit});
      for (float t : cases[i].t)
        m.mapping.push_back(bit == kWrapU ? threeds::TexCoord{t / 256, 0}
                                          : threeds::TexCoord{0, -t / 256});
    }
    const Loaded r =
        load(scene_file([&](ChunkWriter &w) { threeds::write_mesh_object(w, "M", m); }));
    ASSERT_NE(r.head, nullptr) << r.reason;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Face &f = *r.head->object->faces[i];
      const float got[3] = {bit == kWrapU ? f.ua : f.va, bit == kWrapU ? f.ub : f.vb,
                            bit == kWrapU ? f.uc : f.vc};
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(got[k], cases[i].out[k])
            << "bit " << int(bit) << " case " << i << " corner " << k;
      EXPECT_EQ(bit == kWrapU ? f.uwrap : f.vwrap, cases[i].offset) << "case " << i;
      EXPECT_EQ((f.wrap & bit) != 0, cases[i].keeps_bit) << "case " << i;
      // Only the flagged axis is corrected; the other keeps its 0.
      EXPECT_EQ(bit == kWrapU ? f.va : f.ua, 0.0f) << "the other axis stays";
    }
  }
}

TEST(LoaderCameras, CameraChunkFillsTheNextSlotInSceneUnits) {
  const Loaded r = load(scene_file([](ChunkWriter &w) {
    // (20,40,-60) times 0.05 is (1,2,-3), and target y 80 becomes 4. Bank and lens are stored
    // without scaling.
    threeds::write_camera_object(w, "Cam", {20, 40, -60}, {0, 80, 0}, 12.5f, 50.0f);
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  ASSERT_EQ(camcnt, 1);
  EXPECT_EQ(r.head->camera, &cameras[0]);
  // The global camera pointer is set to the slot just filled.
  EXPECT_EQ(camera, &cameras[0]);
  const Camera &c = cameras[0];
  EXPECT_FLOAT_EQ(c.pos.x, 1.0f);
  EXPECT_FLOAT_EQ(c.pos.y, 2.0f);
  EXPECT_FLOAT_EQ(c.pos.z, -3.0f);
  EXPECT_FLOAT_EQ(c.target.y, 4.0f);
  EXPECT_EQ(c.bank, 12.5f);
  EXPECT_EQ(c.lens, 50.0f);
  EXPECT_EQ(c.fov, 46.0f); // the lens table's entry for 50 mm
  EXPECT_EQ(c.up.x, 0.0f);
  EXPECT_EQ(c.up.z, -1.0f);
  EXPECT_EQ(c.dirty, 1);
  // The viewport covers 320 by 200 pixels, and the screen clip and centre globals are set along
  // with it.
  EXPECT_EQ(c.xmin, 0);
  EXPECT_EQ(c.ymin, 0);
  EXPECT_EQ(c.xmax, 319);
  EXPECT_EQ(c.ymax, 199);
  EXPECT_EQ(c.xlen, 320);
  EXPECT_EQ(sxclipmax, 319);
  EXPECT_EQ(sycenter, 99.0f);
}

TEST(LoaderCameras, SurplusCamerasAndLightsAreIgnoredWithOneWarningEach) {
  const Loaded r = load(scene_file([](ChunkWriter &w) {
    // Six cameras for 4 slots and three lights for 1 slot: two of each are dropped.
    for (int i = 0; i < 6; ++i)
      threeds::write_camera_object(w, "Cam" + std::to_string(i), {float(i), 0, 0}, {0, 0, 0}, 0,
                                   35);
    for (int i = 0; i < 3; ++i)
      threeds::write_light_object(w, "Light" + std::to_string(i), {20.0f * i, 40, 60});
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_EQ(camcnt, 4);
  // The current camera is the last one that got a slot (Cam3), not the last one in the file.
  EXPECT_EQ(camera, &cameras[3]);
  EXPECT_EQ(list_length(r.head), 9) << "every named object still makes its node";
  EXPECT_EQ(node_named(r.head, "Cam3")->camera, &cameras[3]);
  EXPECT_EQ(node_named(r.head, "Cam4")->camera, nullptr);
  EXPECT_EQ(lightcnt, 1);
  EXPECT_EQ(node_named(r.head, "Light0")->light, &light[0]);
  EXPECT_EQ(node_named(r.head, "Light1")->light, nullptr);
  // Light0 sits at (0,40,60) times 0.05; its xy is 0*2 = 0. The falloff is 45, though the light
  // chunk gives only a position.
  EXPECT_FLOAT_EQ(light[0].pos.y, 2.0f);
  EXPECT_FLOAT_EQ(light[0].pos.z, 3.0f);
  EXPECT_FLOAT_EQ(light[0].pos.xy, 0.0f);
  EXPECT_EQ(light[0].falloff, 45.0f);
  EXPECT_EQ(scene_warnings(),
            (std::vector<std::string>{"scene.3ds: 2 cameras beyond the 4 camera slots ignored",
                                      "scene.3ds: 2 lights beyond the 1 light slot ignored"}));
}

TEST(LoaderWalk, SceneListRunsNewestFirst) {
  // Each node is put at the head of the list, so C, written last, comes first.
  const Loaded r = load(scene_file([](ChunkWriter &w) {
    threeds::write_mesh_object(w, "A", mesh(kTriangle, {{0, 1, 2}}));
    threeds::write_light_object(w, "B", {0, 0, 0});
    threeds::write_camera_object(w, "C", {0, 0, 0}, {1, 0, 0}, 0, 35);
  }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  ASSERT_EQ(list_length(r.head), 3);
  EXPECT_STREQ(r.head->name, "C");
  EXPECT_STREQ(r.head->next->name, "B");
  EXPECT_STREQ(r.head->next->next->name, "A");
  // Only the mesh counts as an object.
  EXPECT_EQ(objcnt, 1);
}

TEST(LoaderWalk, LoadFromAFileMatchesTheLoadFromMemory) {
  const auto bytes = scene_file([](ChunkWriter &w) {
    threeds::write_mesh_object(w, "A", mesh(kTriangle, {{0, 1, 2}}));
  });
  const std::string path = testing::TempDir() + "walk_file.3ds";
  ChunkWriter w;
  w.bytes(bytes);
  ASSERT_TRUE(w.save(path));
  engine_reset();
  SceneLoadOptions options;
  // Missing textures are left blank, and warnings go to the test's capture.
  options.texture_failure = TextureFailure::blank;
  options.warn = capture_warning;
  std::string reason;
  SceneNode *head = Load_3DS_Scene(path.c_str(), options, &reason);
  ASSERT_NE(head, nullptr) << reason;
  EXPECT_STREQ(head->name, "A");

  const std::string missing = testing::TempDir() + "no_such_scene.3ds";
  EXPECT_EQ(Load_3DS_Scene(missing.c_str(), options, &reason), nullptr);
  EXPECT_EQ(reason, missing + ": no such file");
  // A directory exists but is refused as not a regular file.
  EXPECT_EQ(Load_3DS_Scene(testing::TempDir().c_str(), options, &reason), nullptr);
  EXPECT_NE(reason.find("not a regular file"), std::string::npos) << reason;
}

TEST(LoaderWalk, NodeNamesAreCutTo254Characters) {
  // The light's 300-character name is stored as its first 254 characters.
  const std::string long_name(300, 'n');
  const std::string renamed(260, 'r');
  const Loaded r = load(scene_file(
      [&](ChunkWriter &w) {
        threeds::write_light_object(w, long_name, {0, 0, 0});
      },
      [&](ChunkWriter &w) {
        // A header name keeps up to 255 characters: it no longer matches the
        // node's 254, so a new dummy node is made and renamed.
        threeds::begin_node(w, threeds::kObjectNode, 0, std::string(255, 'n'));
        threeds::write_instance_name(w, renamed);
        w.end();
        threeds::begin_node(w, threeds::kLightNode, 1, std::string(254, 'n'));
        w.end();
      }));
  ASSERT_NE(r.head, nullptr) << r.reason;
  ASSERT_EQ(list_length(r.head), 2);
  // The dummy node takes the 260-character instance name cut to 254, and it holds an object.
  EXPECT_EQ(std::string(r.head->name), std::string(254, 'r'));
  EXPECT_NE(r.head->object, nullptr);
  EXPECT_EQ(std::string(r.head->next->name), std::string(254, 'n'));
  // A header name of exactly 254 characters matches the light's node, which takes the header's id
  // 1.
  EXPECT_EQ(r.head->next->id, 1) << "found by its 254 characters";
}

TEST(LoaderMesh, ALaterVertexOrFaceListReplacesTheEarlierOne) {
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
  // The first lists have 4 vertices and faces that use vertex 3; the second lists replace them,
  // leaving 3 vertices and 1 face.
  threeds::write_vertex_list(w, std::vector<Vec3>{{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {9, 9, 9}});
  threeds::write_face_list(w, std::vector<Triangle>{{0, 1, 3}, {3, 2, 1}});
  threeds::write_vertex_list(w, kTriangle);
  threeds::write_local_system(w, {});
  threeds::write_face_list(w, std::vector<Triangle>{{2, 1, 0}});
  w.end().end().end().end();
  const Loaded r = load(w.data());
  ASSERT_NE(r.head, nullptr) << r.reason;
  const Object &obj = *r.head->object;
  ASSERT_EQ(obj.vertcnt, 3u);
  ASSERT_EQ(obj.facecnt, 1u);
  EXPECT_EQ(obj.faces[0]->ia, 2u);
  // 20 times 0.05 comes from the second vertex list, not the first.
  EXPECT_FLOAT_EQ(obj.verts[1]->x, 1.0f);
  EXPECT_EQ(obj.faces[0]->next, nullptr);
}
