// Writing a data folder: whole or not at all, never making a folder above it
// (the parents are made once, before the import starts, and go again when it
// fails), and nothing left behind when the writing is stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "import/write_folder.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

class WriteFolder : public testing::Test {
protected:
  void SetUp() override {
    work = owned_temporary_folder("snowfall-write-folder");
    ASSERT_FALSE(work.empty());
  }
  std::set<std::string> names_in(const fs::path &dir) const {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      names.insert(e.path().filename().string());
    return names;
  }
  fs::path work;
  const import::FileList files = {{"toot.3ds", {1, 2, 3}}, {"poppi.xm", {4, 5}}};
};

TEST_F(WriteFolder, WritesTheFilesAndTheirListAndNeverMakesAFolderAboveIt) {
  const fs::path gone = work / "gone" / "data";
  EXPECT_NE(import::write_data_folder(files, gone.string(), false), "");
  EXPECT_FALSE(fs::exists(work / "gone")) << "a removed folder made again";

  const fs::path dir = work / "data";
  ASSERT_EQ(import::write_data_folder(files, dir.string(), false), "");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"toot.3ds", "poppi.xm", "snowfall-import.txt"}));
  EXPECT_EQ(slurp(dir / "toot.3ds"), std::string("\1\2\3"));
  EXPECT_EQ(slurp(dir / "snowfall-import.txt"),
            "snowfall-tool import wrote these files; --force replaces a folder holding only "
            "them\npoppi.xm\ntoot.3ds\n");
  EXPECT_EQ(names_in(work), (std::set<std::string>{"data"}));
}

TEST_F(WriteFolder, TheParentsAreMadeOnceAndGoAgainUnlessKept) {
  {
    import::ParentFolders parents;
    ASSERT_EQ(parents.make((work / "a/b/c").string()), "");
    EXPECT_TRUE(fs::is_directory(work / "a/b"));
    EXPECT_FALSE(fs::exists(work / "a/b/c"));
  }
  EXPECT_FALSE(fs::exists(work / "a")) << "made for an import that did not happen";
  {
    import::ParentFolders parents;
    ASSERT_EQ(parents.make((work / "a/b/c/").string()), "");
    ASSERT_EQ(import::write_data_folder(files, (work / "a/b/c/").string(), false), "");
    parents.keep();
  }
  EXPECT_TRUE(fs::exists(work / "a/b/c/toot.3ds"));
  std::ofstream(work / "file") << "x";
  import::ParentFolders parents;
  EXPECT_NE(parents.make((work / "file/x/y").string()), "");
}

// Stopped at any step, the writing leaves no temporary folder and the folder
// it was to replace as it was.
TEST_F(WriteFolder, StoppedItLeavesNothingAndTheOldFolderAsItWas) {
  const fs::path dir = work / "data";
  ASSERT_EQ(import::write_data_folder(files, dir.string(), false), "");
  const import::FileList other = {{"toot.3ds", {9}}, {"paletti8.gif", {8}}, {"poppi.xm", {7}}};
  for (int step = 1; step <= 4; ++step) {
    int asked = 0;
    const std::string result =
        import::write_data_folder(other, dir.string(), true, [&] { return ++asked >= step; });
    EXPECT_EQ(result, "stopped") << step;
    EXPECT_EQ(names_in(work), (std::set<std::string>{"data"})) << step;
    EXPECT_EQ(slurp(dir / "toot.3ds"), std::string("\1\2\3")) << step;
  }
}

} // namespace
