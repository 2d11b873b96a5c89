// What the program adds around the show: the data folder search and the
// video formats --record accepts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/data_folder.h"
#include "app/model_import.h"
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

// A build tree of its own: the program's folder, the data every build makes
// and the tree's snowfall-tool, and the install directories as the default
// build has them.
BuildPlaces build_in(const fs::path &tree) {
  return {(tree / "src/app").string(), (tree / "data").string(),
          (tree / "src/tools/snowfall-tool").string(), "../share/snowfall", "../bin/snowfall-tool"};
}

// The build tree's program uses the tree's data from any folder, and the
// message when they are missing names only the folders searched and says how
// the data are made; an installed program uses the installed data.
TEST_F(DataFolder, TheBuildTreesProgramUsesTheBuildsDataTheInstalledOneTheInstalled) {
  const fs::path tree = root / "build";
  fs::create_directories(tree / "src/app");
  fs::create_directories(tree / "data");
  const BuildPlaces build = build_in(tree);
  const std::string cwd = (root / "elsewhere").string();
  const std::string built = (tree / "src/app/snowfall").string();
  const std::string installed = (root / "prefix/bin/snowfall").string();

  DataSearch none = find_show_data(std::nullopt, cwd, built, build);
  EXPECT_FALSE(none.dir);
  EXPECT_EQ(none.searched, (std::vector<std::string>{cwd, (tree / "data").string()}));
  EXPECT_EQ(no_show_data_message(none), "no show data (toot.3ds) in " + cwd + ", " +
                                            (tree / "data").string() + "; cmake --build " +
                                            tree.string() +
                                            " makes the data; name the folder with "
                                            "--data DIR");
  touch(tree / "data/toot.3ds");
  EXPECT_EQ(find_show_data(std::nullopt, cwd, built, build).dir, (tree / "data").string());

  DataSearch elsewhere = find_show_data(std::nullopt, cwd, installed, build);
  EXPECT_FALSE(elsewhere.dir) << "the build's data are not an installed program's";
  EXPECT_EQ(elsewhere.searched,
            (std::vector<std::string>{cwd, (root / "prefix/share/snowfall").string()}));
  EXPECT_NE(no_show_data_message(elsewhere).find("snowfall-tool make-data DIR"), std::string::npos);
}

// A stand-in snowfall-tool: a script that prints `version` as --version does.
void stand_in_tool(const fs::path &path, const std::string &version, bool runnable = true) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\necho 'snowfall-tool " << version << "'\n";
  chmod(path.c_str(), runnable ? 0755 : 0644);
}

// snowfall-tool is the installed one where the build worked out it goes
// (bin, while the show is in games), else the one beside the program, else
// the first on PATH that prints the show's version; the message when there
// is none names every place looked at.
TEST_F(DataFolder, TheImportToolIsTheInstalledOneThenBesideThenOnPathWithTheSameVersion) {
  const std::string program = (root / "prefix/games/snowfall").string();
  const fs::path installed = root / "prefix/bin/snowfall-tool";
  const fs::path beside = root / "prefix/games/snowfall-tool";
  const fs::path old_on_path = root / "old/snowfall-tool";
  const fs::path on_path = root / "path/snowfall-tool";
  const std::string path = (root / "empty").string() + "::" + old_on_path.parent_path().string() +
                           ":" + on_path.parent_path().string();
  const auto tool = [&] { return find_import_tool(program, path, "1.2.3").tool; };

  EXPECT_EQ(tool(), "");
  const std::string message = no_import_tool_message(find_import_tool(program, path, "1.2.3"));
  EXPECT_NE(message.find(installed.string()), std::string::npos) << message;
  EXPECT_NE(message.find(beside.string()), std::string::npos) << message;
  EXPECT_NE(message.find("PATH (snowfall-tool 1.2.3)"), std::string::npos) << message;

  stand_in_tool(old_on_path, "1.0.0");
  EXPECT_EQ(tool(), "") << "another version's tool";
  stand_in_tool(on_path, "1.2.3");
  EXPECT_EQ(tool(), on_path.string());
  stand_in_tool(beside, "9.9.9");
  EXPECT_EQ(tool(), beside.string());
  stand_in_tool(installed, "9.9.9", false);
  EXPECT_EQ(tool(), beside.string()) << "a file that cannot run";
  chmod(installed.c_str(), 0755);
  EXPECT_EQ(tool(), installed.string());
}

// The import's options are checked by the player as the import takes them,
// and reach it as they were given.
TEST(ModelImport, OptionsAreCheckedAndPassedToTheImportAsGiven) {
  const std::string tune = (fs::temp_directory_path() / "snowfall-tune-test.xm").string();
  std::ofstream(tune) << "a tune\n";
  const struct {
    const char *option, *value;
    bool taken;
  } cases[] = {
      {"--up", "z", true},
      {"--up", "-x", true},
      {"--up", "w", false},
      {"--up", "+y", false},
      {"--up", nullptr, false},
      {"--faces", "1", true},
      {"--faces", "250000", true},
      {"--faces", "all", true},
      {"--faces", "0", false},
      {"--faces", "-5", false},
      {"--faces", "1e5", false},
      {"--faces", "", false},
      {"--flight", "orbit", true},
      {"--flight", "camera", true},
      {"--flight", "round", false},
      {"--seconds", "5", true},
      {"--seconds", "600", true},
      {"--seconds", "7.5", true},
      {"--seconds", "4.99", false},
      {"--seconds", "601", false},
      {"--seconds", "1e2", false},
      {"--seconds", "nan", false},
      {"--tune", tune.c_str(), true},
      {"--tune", "/nowhere.xm", false},
      {"--tune", "/tmp", false},
  };
  for (const auto &c : cases) {
    ModelImportOptions options;
    ASSERT_TRUE(is_model_import_option(c.option));
    const std::string problem = take_model_import_option(options, c.option, c.value);
    EXPECT_EQ(problem.empty(), c.taken) << c.option << " " << (c.value ? c.value : "(none)");
    if (!c.taken) {
      EXPECT_EQ(problem.rfind(c.option, 0), 0u) << problem;
      continue;
    }
    EXPECT_EQ(first_model_import_option(options), c.option);
    EXPECT_EQ(import_command("tool", "m.glb", "/t/data", options),
              (std::vector<std::string>{"tool", "import", "m.glb", "/t/data", c.option, c.value}));
  }
  fs::remove(tune);
  EXPECT_FALSE(is_model_import_option("--data"));

  ModelImportOptions all;
  for (const auto &[option, value] : {std::pair{"--tune", "/etc/hostname"},
                                      {"--seconds", "12.5"},
                                      {"--up", "-z"},
                                      {"--faces", "all"},
                                      {"--flight", "orbit"}})
    ASSERT_EQ(take_model_import_option(all, option, value), "") << option;
  EXPECT_EQ(import_command("/x/snowfall-tool", "my model.obj", "/t/data", all),
            (std::vector<std::string>{"/x/snowfall-tool", "import", "my model.obj", "/t/data",
                                      "--up", "-z", "--faces", "all", "--flight", "orbit",
                                      "--seconds", "12.5", "--tune", "/etc/hostname"}));
  EXPECT_EQ(import_command("t", "m", "d", ModelImportOptions{}),
            (std::vector<std::string>{"t", "import", "m", "d"}));
  EXPECT_EQ(first_model_import_option(ModelImportOptions{}), "");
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
