// Materials and their textures, read from GIF pictures that giflib writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/datafile.h"
#include "engine/material/material.h"
#include "gif_fixture.h"
#include "scene_fixture.h"
#include "support/dirty_allocations.h"
#include "support/fatal_matchers.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// A fresh, empty data folder for one test.
std::string data_folder(const std::string &name) {
  // Deleting the folder before creating it clears files left by an earlier run of the same test,
  // so each test sees only the files it writes.
  const fs::path dir = fs::path(testing::TempDir()) / ("loader_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::vector<char> read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode keeps the bytes exactly as given, and any existing file at `path` is replaced.
void write_bytes(const std::string &path, const std::vector<char> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scene with one material per map name, each used by one face.
std::vector<uint8_t> scene_with_maps(const std::vector<std::string> &maps) {
  // Material i is named MAT<i> and holds maps[i] in its map file name chunk, nested inside the
  // texture map chunk. Each map adds one face over the same three vertices, and that face is
  // listed in material i's face group. So face i uses material i, in the same order as `maps`.
  return scene_file([&](ChunkWriter &w) {
    threeds::Mesh m;
    m.vertices = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};
    for (std::size_t i = 0; i < maps.size(); ++i) {
      const std::string name = "MAT" + std::to_string(i);
      w.begin(threeds::kMaterialBlock);
      w.begin(threeds::kMaterialName).str(name).end();
      w.begin(threeds::kTextureMap).begin(threeds::kMapFileName).str(maps[i]).end().end();
      w.end();
      m.faces.push_back({0, 1, 2});
      m.groups.push_back({name, {static_cast<uint16_t>(i)}});
    }
    threeds::write_mesh_object(w, "Box", m);
  });
}

// Checks the first `rows` rows of a 256-wide bitmap against the value (x + 3y) & 255. For example,
// x = 10 and y = 2 must hold 16. Callers rely on write_gif producing this pattern.
bool texel_pattern(const uint8_t *texture, int rows) {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 256; ++x)
      if (texture[y * 256 + x] != ((x + 3 * y) & 255)) return false;
  return true;
}

} // namespace

TEST(Materials, TexturesAreReadFromTheDataFolderAndFacesPointAtThem) {
  const std::string dir = data_folder("read");
  for (const char *name : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA", "brick.gif"})
    write_gif(dir + "/" + name, 256, 256);
  write_gif(dir + "/cwall02.jpg", 256, 100);
  const DirtyAllocations dirty;
  // Two materials name the same file, CWALL02.JPG differs from the file on disk only in case, and
  // "!none" starts with !.
  const Loaded r = load(scene_with_maps({"brick.gif", "brick.gif", "CWALL02.JPG", "!none"}), dir,
                        TextureFailure::fatal);
  ASSERT_NE(r.head, nullptr) << r.reason;
  // The scene's four materials take slots 4 to 7, after the materials in slots 1 to 3, whose files
  // were written above.
  ASSERT_EQ(matcnt, 7);
  // GoogleTest streams the message only when the check fails, so front() is only reached when the
  // list is not empty.
  EXPECT_TRUE(warnings().empty()) << warnings().front();
  // Slots 1 to 3 are read from the three fixed files and slots 4 and 5 from brick.gif.
  for (int slot : {1, 2, 3, 4, 5}) {
    ASSERT_NE(material[slot]->texture, nullptr) << slot;
    EXPECT_TRUE(texel_pattern(material[slot]->texture, 256)) << slot;
    EXPECT_TRUE(texture_was_read(slot)) << slot;
  }
  EXPECT_NE(material[4]->texture, material[5]->texture) << "the same file is read twice";
  // The 100-row picture found without regard to case fills the first rows.
  EXPECT_TRUE(texel_pattern(material[6]->texture, 100));
  // Rows 100 to 255 must be zero, so the 156 rows the picture does not cover hold nothing left
  // over.
  EXPECT_TRUE(std::all_of(material[6]->texture + 100 * 256, material[6]->texture + kTextureBytes,
                          [](uint8_t t) { return t == 0; }))
      << "the rows below the picture are cleared";
  EXPECT_EQ(material[7]->texture, nullptr) << "a map name starting with ! has no texture";
  EXPECT_FALSE(texture_was_read(7));
  const Object &obj = *r.head->object;
  // Face i must point at material 4 + i's bitmap, so face 3 carries the null texture of the ! map.
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(obj.faces[i]->texture, material[4 + i]->texture) << i;
  // The palette of the last picture read, in 6-bit components.
  EXPECT_EQ(pal8bit[3 * 200 + 0], 200 >> 2);
  // The 8-bit components are shifted right by two: 200 becomes 50, 55 becomes 13 and 40 becomes
  // 10.
  EXPECT_EQ(pal8bit[3 * 200 + 1], 55 >> 2);
  EXPECT_EQ(pal8bit[3 * 10 + 2], 40 >> 2);
}

TEST(Materials, UnreadableTexturesEndTheShowOrLeaveABlankBitmapWithAWarning) {
  const std::string dir = data_folder("unreadable");
  // The fixed files are written but are only 8 rows tall.
  for (const char *name : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    write_gif(dir + "/" + name, 256, 8);
  write_gif(dir + "/good.gif", 256, 8);
  std::vector<char> bad = read_bytes(dir + "/good.gif");
  // The offset skips the 6-byte signature, the 7-byte screen descriptor, a 256-entry three-byte
  // global color table and the 10-byte image descriptor. This assumes write_gif puts the table
  // right before the image.
  bad[13 + 768 + 10] = 12; // LZW minimum code size outside 2..9
  write_bytes(dir + "/badcode.gif", bad);
  // A directory with a picture's name exists on disk but cannot be read as a file.
  fs::create_directories(dir + "/folder.gif");

  struct Case {
    std::string map;
  };
  // The cases cover a missing file, a picture that fails to decode, a directory, names that climb
  // out of or into other folders, "..", and the empty name. Each must fail in the same way.
  const Case cases[] = {{"missing.gif"},
                        {"badcode.gif"},
                        {"folder.gif"},
                        {"../good.gif"},
                        {"sub/good.gif"},
                        {".."},
                        {""}};
  const DirtyAllocations dirty;
  for (const Case &c : cases) {
    const auto bytes = scene_with_maps({"good.gif", c.map});
    // In fatal mode the whole message is compared, including its leading 2, for every case.
    EXPECT_EQ(fatal_text_of([&] { load(bytes, dir, TextureFailure::fatal); }),
              "2Cannot read texture " + c.map)
        << c.map;

    // The same bytes are loaded again with blank failure, and this time the load must succeed.
    const Loaded r = load(bytes, dir, TextureFailure::blank);
    ASSERT_NE(r.head, nullptr) << c.map << ": " << r.reason;
    ASSERT_NE(material[5]->texture, nullptr);
    // The failed material still gets a bitmap, and every byte of it is zero.
    EXPECT_EQ(std::count(material[5]->texture, material[5]->texture + kTextureBytes, 0),
              kTextureBytes)
        << c.map;
    EXPECT_FALSE(texture_was_read(5)) << c.map;
    EXPECT_TRUE(texture_was_read(4));
    // The fixed files and good.gif are readable, so the failed map gives the only warning.
    ASSERT_EQ(warnings().size(), 1u) << c.map;
    EXPECT_EQ(warnings()[0].rfind("texture " + c.map + ": ", 0), 0u) << warnings()[0];
    EXPECT_NE(warnings()[0].find("using a blank bitmap"), std::string::npos) << warnings()[0];
  }
}

TEST(Materials, CutShortPictureKeepsItsRowsWithAWarning) {
  const std::string dir = data_folder("cut");
  for (const char *name : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    write_gif(dir + "/" + name, 256, 8);
  write_gif(dir + "/full.gif", 256, 256);
  std::vector<char> bytes = read_bytes(dir + "/full.gif");
  // Keeping only the first half of the file ends the picture data partway through.
  bytes.resize(bytes.size() / 2);
  write_bytes(dir + "/half.gif", bytes);

  const DirtyAllocations dirty;
  const Loaded r = load(scene_with_maps({"half.gif"}), dir, TextureFailure::fatal);
  ASSERT_NE(r.head, nullptr) << r.reason;
  EXPECT_TRUE(texture_was_read(4));
  EXPECT_TRUE(texel_pattern(material[4]->texture, 16)) << "the first rows are there";
  // The bitmap holds the pixels decoded before the cut, then zeros.
  const uint8_t *texture = material[4]->texture;
  // Looks for the first byte that breaks the pattern. Offset `at` is split into x = at % 256 and y
  // = at / 256; for example, at 4099 gives x 3 and y 16, which should hold 51.
  const auto *last = std::find_if(texture, texture + kTextureBytes, [&](const uint8_t &t) {
    const auto at = static_cast<int>(&t - texture);
    return t != ((at % 256 + 3 * (at / 256)) & 255);
  });
  // More than 16 full rows were decoded before the cut.
  EXPECT_GT(last - texture, 16 * 256);
  EXPECT_TRUE(std::all_of(last, texture + kTextureBytes, [](uint8_t t) { return t == 0; }))
      << "the bitmap past the pixels decoded is cleared";
  // The cut picture gives a warning, but the load still succeeds even in fatal mode.
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0].rfind("texture half.gif: ", 0), 0u) << warnings()[0];
}

TEST(Materials, PicturesLargerThanTheBitmapStayInsideIt) {
  const std::string dir = data_folder("large");
  for (const char *name : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    write_gif(dir + "/" + name, 256, 8);
  // 300 × 300 is 90,000 bytes, more than fits. 256 × 400 has the bitmap's width but too many rows.
  write_gif(dir + "/wide.gif", 300, 300);
  write_gif(dir + "/tall.gif", 256, 400);
  const Loaded r = load(scene_with_maps({"wide.gif", "tall.gif"}), dir, TextureFailure::fatal);
  ASSERT_NE(r.head, nullptr) << r.reason;
  // Rows of the picture's width laid end to end, cut at 65,536 bytes.
  EXPECT_EQ(material[4]->texture[299], (299 + 0) & 255);
  EXPECT_EQ(material[4]->texture[300], 3);
  EXPECT_TRUE(texel_pattern(material[5]->texture, 256));
}

TEST(DataFiles, LookupTriesTheExactNameThenIgnoresCase) {
  const std::string dir = data_folder("lookup");
  // Each of two pairs differs only in case, so a case-blind search has two candidates.
  for (const char *name : {"Exact.gif", "exact.GIF", "lower.jpg", "Zeta.TXT", "zeta.txt"})
    write_bytes(dir + "/" + name, {'x'});
  // "Folder" and "twice" are directories. "TWICE" is a file whose name differs from "twice" only
  // in case.
  fs::create_directories(dir + "/Folder");
  fs::create_directories(dir + "/twice");
  write_bytes(dir + "/TWICE", {'x'});
  struct Case {
    const char *name;
    const char *found; // null: missing
  };
  // An exact match wins over a case-blind one. A directory is never returned, even when its name
  // matches exactly, and then the case-blind search can still find a file. Empty, dot and dot-dot
  // names, names with / or \, and prefixes of a file name are never found.
  const Case cases[] = {
      {"Exact.gif", "Exact.gif"},
      {"exact.GIF", "exact.GIF"},
      {"EXACT.GIF", "Exact.gif"},
      {"LOWER.JPG", "lower.jpg"},
      {"ZETA.txt", "Zeta.TXT"},
      {"zeta.txt", "zeta.txt"},
      {"folder", nullptr},
      {"Folder", nullptr},
      {"twice", "TWICE"},
      {"missing", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"../lookup", nullptr},
      {"a/b", nullptr},
      {"lower.jpg\\x", nullptr},
      {"LOWER.JP", nullptr},
  };
  for (const Case &c : cases) {
    const auto found = find_data_file(dir, c.name);
    if (!c.found) {
      EXPECT_FALSE(found.has_value()) << c.name << " -> " << found.value_or("");
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(*found, dir + "/" + c.found) << c.name;
  }
  // A trailing slash on the folder still finds the file, and a folder that does not exist gives no
  // result rather than an error.
  EXPECT_TRUE(find_data_file(dir + "/", "lower.jpg").has_value());
  EXPECT_FALSE(find_data_file(dir + "/nonexistent", "lower.jpg").has_value());
  // The last path component is dropped. A bare name gives "." and a name directly under the root
  // gives "/".
  EXPECT_EQ(folder_of("a/b/scene.3ds"), "a/b");
  EXPECT_EQ(folder_of("scene.3ds"), ".");
  EXPECT_EQ(folder_of("/scene.3ds"), "/");
}
