// What the program adds around the show: the data folder search and the
// video formats --record accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data_folder.h"
#include "app/record.h"

namespace fs = std::filesystem;

namespace {

class DataFolder : public testing::Test {
protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("snowfall-data-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "prefix/bin");
    fs::create_directories(root / "prefix/share/snowfall");
    fs::create_directories(root / "elsewhere");
  }
  void TearDown() override { fs::remove_all(root); }
  void touch(const fs::path &path) { std::ofstream(path) << "x"; }
};

TEST_F(DataFolder, InstalledFolderIsShareSnowfallBesideTheProgram) {
  EXPECT_EQ(installed_data_folder("/usr/games/snowfall"), "/usr/share/snowfall");
  EXPECT_EQ(installed_data_folder("/opt/x/bin/snowfall"), "/opt/x/share/snowfall");
  EXPECT_EQ(installed_data_folder(""), "");
}

// The path from the program's folder that the build worked out from other
// install directories, and an absolute one.
TEST_F(DataFolder, InstalledFolderFollowsThePathTheBuildWorkedOut) {
  const struct {
    const char *program, *from_program, *folder;
  } cases[] = {
      {"/usr/games/snowfall", "../share/games/snowfall", "/usr/share/games/snowfall"},
      {"/usr/bin/snowfall", "../share/games/snowfall", "/usr/share/games/snowfall"},
      {"/opt/x/bin/snowfall", "../../data/snowfall", "/opt/data/snowfall"},
      {"/opt/x/bin/snowfall", "/srv/data/snowfall", "/srv/data/snowfall"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(installed_data_folder(c.program, c.from_program), c.folder) << c.from_program;
}

TEST_F(DataFolder, ChoosesGivenThenCurrentThenInstalled) {
  const std::string program = (root / "prefix/bin/snowfall").string();
  const std::string cwd = (root / "elsewhere").string();
  const std::string installed = (root / "prefix/share/snowfall").string();

  // nothing anywhere: both folders named
  DataSearch none = find_show_data(std::nullopt, cwd, program);
  EXPECT_FALSE(none.dir);
  EXPECT_EQ(none.searched, (std::vector<std::string>{cwd, installed}));

  // --data is taken as it is, even when it holds nothing
  EXPECT_EQ(find_show_data(std::string("/nowhere"), cwd, program).dir, "/nowhere");

  touch(root / "prefix/share/snowfall/toot.3ds");
  EXPECT_EQ(find_show_data(std::nullopt, cwd, program).dir, installed);

  touch(root / "elsewhere/TOOT.3DS"); // DOS media name files in any case
  EXPECT_EQ(find_show_data(std::nullopt, cwd, program).dir, "");
}

TEST(RecordFormats, ExtensionChoosesContainerAndCodecs) {
  struct Case {
    const char *path;
    const char *muxer; // nullptr: refused
    const char *video, *audio;
  };
  const Case cases[] = {
      {"show.mp4", "mp4", "libx264", "aac"},
      {"a/b.MKV", "matroska", "libx264", "libopus"},
      {"x.webm", "webm", "libvpx-vp9", "libopus"},
      {"x.avi", nullptr, "", ""},
      {"mp4", nullptr, "", ""},
      {"x.mp4.part", nullptr, "", ""},
  };
  for (const Case &c : cases) {
    const auto format = video_format_for(c.path);
    ASSERT_EQ(format.has_value(), c.muxer != nullptr) << c.path;
    if (!format) continue;
    EXPECT_STREQ(format->muxer, c.muxer);
    const auto has = [](const std::vector<std::string> &args, const char *value) {
      return std::find(args.begin(), args.end(), value) != args.end();
    };
    EXPECT_TRUE(has(format->video, c.video)) << c.path;
    EXPECT_TRUE(has(format->audio, c.audio)) << c.path;
    // The file names reach ffmpeg as single arguments, whatever they hold,
    // each as a plain file.
    const std::string odd = "it's a \"video\"; rm -rf x.mkv";
    const auto args = mux_arguments(*format, odd, odd + ".raw", odd + ".part");
    EXPECT_TRUE(has(args, ("file:" + odd).c_str()));
    EXPECT_EQ(args.back(), "file:" + odd + ".part");
  }
}

} // namespace
