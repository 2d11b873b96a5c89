// snowfall-tool import's refusals and the player's `snowfall MODEL`: bad
// input ends with one line and status 1 before anything is written, a folder
// an import made is replaced whole, and the player's temporary folder goes
// on every way out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "import/lsan_assimp.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kModels = "/usr/share/assimp/models/";
const std::string kBox = kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf";

std::string tool() { return with_assimp_leaks_suppressed(SNOWFALL_TOOL); }

class ImportFolder : public testing::Test {
protected:
  void SetUp() override {
    std::string path = (fs::temp_directory_path() / "snowfall-import-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(path.data()), nullptr);
    work = path;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  ToolRun import(const std::string &model, const std::string &dir,
                 const std::string &options = "") {
    return run_shell(tool() + " import " + quoted(model) + " " + quoted(dir) + " " + options);
  }
  fs::path work;
};

size_t lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

struct Refusal {
  std::string name;
  std::string model; // relative to the test models, or a file the test writes
  std::string options;
  int status;
  std::string says; // part of the one line on stderr
};

std::ostream &operator<<(std::ostream &os, const Refusal &r) { return os << r.name; }

const Refusal kRefusals[] = {
    {"not_a_model", "@text", "", 1, "text"},
    {"empty_obj", "invalid/empty.obj", "", 1, "empty.obj"},
    {"only_points", "OBJ/testpoints.obj", "", 1, "no triangles"},
    {"no_face_with_an_area", "@flat", "", 1, "no triangles with an area"},
    {"missing_file", "@missing", "", 1, "no such file"},
    {"seconds_too_short", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--seconds 4", 2, "--seconds"},
    {"seconds_too_long", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--seconds 601", 2,
     "--seconds"},
    {"faces_not_a_number", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--faces many", 2, "--faces"},
    {"faces_none", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--faces 0", 2, "--faces"},
    {"up_not_an_axis", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--up w", 2, "--up"},
    {"up_without_an_axis", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--up", 2, "--up"},
    {"no_camera_to_follow", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--flight camera", 1,
     "no camera"},
    {"tune_not_a_module", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "--tune @text", 1, "text"},
};

class ImportRefusal : public ImportFolder, public testing::WithParamInterface<Refusal> {};

TEST_P(ImportRefusal, EndsWithOneLineAndWritesNothing) {
  const Refusal &r = GetParam();
  const std::string text = (work / "notes.text").string();
  std::ofstream(text) << "not a model, not a module\n";
  // Two faces along one line: triangles without an area.
  const std::string flat = (work / "flat.obj").string();
  std::ofstream(flat) << "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3\nf 2 3 4\n";
  auto resolve = [&](std::string s) {
    if (s == "@text") return text;
    if (s == "@flat") return flat;
    if (s == "@missing") return (work / "missing.gltf").string();
    return kModels + s;
  };
  std::string options = r.options;
  if (auto at = options.find("@text"); at != std::string::npos) options.replace(at, 5, text);
  const ToolRun run = import(resolve(r.model), (work / "out").string(), options);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
  if (r.status == 1) {
    EXPECT_EQ(lines(run.err), 1u) << run.err;
  }
  EXPECT_TRUE(run.out.empty());
  EXPECT_FALSE(fs::exists(work / "out"));
  for (const auto &e : fs::directory_iterator(work))
    EXPECT_TRUE(e.path().filename() == "notes.text" || e.path().filename() == "flat.obj")
        << "left behind: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(BadInput, ImportRefusal, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return info.param.name; });

TEST_F(ImportFolder, AFolderInUseIsRefusedAndAnImportedOneReplacedWholeWithForce) {
  const fs::path dir = work / "scene";
  fs::create_directories(dir);
  std::ofstream(dir / "letter.txt") << "mine\n";
  ToolRun run = import(kBox, dir.string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not empty"), std::string::npos) << run.err;
  run = import(kBox, dir.string(), "--force");
  EXPECT_EQ(run.status, 1) << "no toot.3ds: not a folder an import made";
  EXPECT_TRUE(fs::exists(dir / "letter.txt"));

  fs::remove(dir / "letter.txt");
  ASSERT_EQ(import(kBox, dir.string()).status, 0) << "an empty folder is taken";
  std::ofstream(dir / "stale.gif") << "old\n";
  run = import(kModels + "Collada/duck.dae", dir.string());
  EXPECT_EQ(run.status, 1);
  run = import(kModels + "Collada/duck.dae", dir.string(), "--force");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir / "stale.gif")) << "replaced whole";
  EXPECT_TRUE(fs::exists(dir / "toot.3ds"));
  for (const auto &e : fs::directory_iterator(work))
    EXPECT_EQ(e.path().filename(), "scene") << "left behind: " << e.path();
}

TEST_F(ImportFolder, AModelOverTheFaceBudgetIsSimplifiedToItAndSaysSo) {
  const std::string engine = kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
  struct Case {
    std::string options, budget;
    bool simplified;
  };
  for (const Case &c :
       {Case{"--faces 20000", "20000", true}, Case{"--faces all", "\"all\"", false}}) {
    const ToolRun run = import(engine, (work / "out").string(), c.options + " --force");
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.out, m,
        std::regex(R"("faces":(\d+).*"simplified":\{"budget":([^,]+),"from":(\d+),"to":(\d+)\})")))
        << run.out;
    const long faces = std::stol(m[1]), from = std::stol(m[3]), to = std::stol(m[4]);
    EXPECT_EQ(m[2], c.budget) << c.options;
    EXPECT_EQ(faces, to) << c.options;
    if (c.simplified) {
      EXPECT_LE(to, 20000) << c.options;
      EXPECT_GT(to, 18000) << c.options;
      EXPECT_NE(run.out.find("simplified from " + std::to_string(from) + " faces to " +
                             std::to_string(to)),
                std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(to, from) << c.options;
      EXPECT_GT(from, 100000) << "the engine is over the default budget";
    }
  }
}

TEST_F(ImportFolder, AMissingTextureIsAWarningAndItsMaterialABaseColourSwatch) {
  // The model without its picture beside it.
  for (const char *f : {"BoxTextured.gltf", "BoxTextured0.bin"})
    fs::copy_file(kModels + "glTF2/BoxTextured-glTF/" + f, work / f);
  const ToolRun run = import((work / "BoxTextured.gltf").string(), (work / "out").string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("CesiumLogoFlat.png not found"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"textures\":0"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"merged\":1"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(work / "out" / "SWATCHES.GIF"));
}

TEST_F(ImportFolder, ATuneLibxmpPlaysIsCopiedAsPoppiXm) {
  const std::string tune = std::string(SNOWFALL_BINARY_DIR) + "/data/poppi.xm";
  ASSERT_TRUE(fs::exists(tune));
  const ToolRun run = import(kBox, (work / "out").string(), "--tune " + quoted(tune));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(slurp(work / "out" / "poppi.xm"), slurp(tune));
}

// The player with a model: the temporary folder lives under TMPDIR.
class PlayingAModel : public ImportFolder {
protected:
  std::string player(const std::string &args) {
    return "TMPDIR=" + quoted(work.string()) + " " + with_assimp_leaks_suppressed(SNOWFALL_SHOW) +
           " " + args;
  }
  bool temporary_folders_gone(std::chrono::seconds wait = std::chrono::seconds(0)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      bool any = false;
      for (const auto &e : fs::directory_iterator(work))
        any = any || e.path().filename().string().rfind("snowfall-", 0) == 0;
      if (!any) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
};

TEST_F(PlayingAModel, PlaysItFromATemporaryFolderRemovedAtTheEnd) {
  const ToolRun run = run_shell(player("--timedemo " + quoted(kModels + "Collada/duck.dae")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("scene"), std::string::npos) << "the timedemo's lines: " << run.err;
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(5)));
}

TEST_F(PlayingAModel, AModelAssimpCannotReadEndsWithStatus1AndLeavesNothing) {
  const ToolRun run = run_shell(player("--timedemo " + quoted(kModels + "invalid/empty.obj")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("empty.obj"), std::string::npos) << run.err;
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(5)));
}

TEST_F(PlayingAModel, SigtermRemovesTheFolder) {
  const std::string pid_file = (work / "pid").string();
  // The player in the background; the test waits for its data folder.
  run_shell("(" + player("--timedemo " + quoted(kModels + "Collada/duck.dae")) +
            " >/dev/null 2>&1 & echo $! > " + quoted(pid_file) + ")");
  const std::string pid = slurp(pid_file);
  ASSERT_FALSE(pid.empty());
  bool started = false;
  for (int i = 0; i < 200 && !started; ++i) {
    for (const auto &e : fs::directory_iterator(work))
      started = started || fs::exists(e.path() / "data" / "toot.3ds");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(started);
  run_shell("kill -TERM " + pid);
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(10)));
}

TEST_F(PlayingAModel, AFolderAsTheArgumentPlaysAsData) {
  ASSERT_EQ(import(kBox, (work / "box").string(), "--seconds 5").status, 0);
  const ToolRun run = run_shell(player("--timedemo " + quoted((work / "box").string())));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("\"model\""), std::string::npos) << "nothing imported";
}

} // namespace
