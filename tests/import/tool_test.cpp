// snowfall-tool import's refusals and the player's `snowfall MODEL`: bad
// input ends with one line and status 1 before anything is written, a folder
// an import made is replaced whole, and the player's temporary folder goes
// on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <functional>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "import/lsan_assimp.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kModels = "/usr/share/assimp/models/";
const std::string kBox = kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf";

std::string tool() { return with_assimp_leaks_suppressed(SNOWFALL_TOOL); }

class ImportFolder : public testing::Test {
protected:
  void SetUp() override {
    work = owned_temporary_folder("snowfall-import-tool");
    ASSERT_FALSE(work.empty());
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
    {"a_folder_is_not_a_model", "@work", "", 1, "is a folder, not a model"},
    {"a_folder_names_the_model_it_holds", "glTF2/BoxTextured-glTF", "", 1,
     "glTF2/BoxTextured-glTF/BoxTextured.gltf"},
    {"a_folder_of_models", "OBJ", "", 1, "model files: name one"},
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
    if (s == "@work") return work.string();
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

// The names in a folder, a folder's with a slash after it.
std::set<std::string> names_in(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  return names;
}

TEST_F(ImportFolder, AFolderInUseIsRefusedAndAnImportedOneReplacedWholeWithForce) {
  const fs::path dir = work / "scene";
  fs::create_directories(dir);
  std::ofstream(dir / "letter.txt") << "mine\n";
  ToolRun run = import(kBox, dir.string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("not empty"), std::string::npos) << run.err;
  run = import(kBox, dir.string(), "--force");
  EXPECT_EQ(run.status, 1) << "not a folder an import made";
  EXPECT_TRUE(fs::exists(dir / "letter.txt"));

  fs::remove(dir / "letter.txt");
  ASSERT_EQ(import(kBox, dir.string()).status, 0) << "an empty folder is taken";
  const std::string duck = kModels + "Collada/duck.dae";
  run = import(duck, dir.string());
  EXPECT_EQ(run.status, 1);
  run = import(duck, dir.string(), "--force");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(import(duck, (work / "duck").string()).status, 0);
  EXPECT_EQ(names_in(dir), names_in(work / "duck")) << "replaced whole";
  for (const auto &e : fs::directory_iterator(work))
    EXPECT_TRUE(e.path().filename() == "scene" || e.path().filename() == "duck")
        << "left behind: " << e.path();
}

// --force replaces what imports wrote, made by this import or an earlier one
// (which left no list of its files): the same import twice writes the same
// folder, list and all.
TEST_F(ImportFolder, ForceReplacesAFolderHoldingOnlyWhatAnImportWrote) {
  const fs::path dir = work / "scene";
  ASSERT_EQ(import(kBox, dir.string()).status, 0);
  const auto first = names_in(dir);
  std::map<std::string, std::string> bytes;
  for (const std::string &name : first)
    bytes[name] = slurp(dir / name);
  ASSERT_EQ(import(kBox, dir.string(), "--force").status, 0) << "its own import";
  EXPECT_EQ(names_in(dir), first);
  for (const std::string &name : first)
    EXPECT_TRUE(slurp(dir / name) == bytes[name]) << name << " differs";

  // An earlier import's folder: the import's files and nothing else.
  for (const std::string &name : first)
    if (name.find(".txt") != std::string::npos) fs::remove(dir / name);
  const ToolRun run = import(kBox, dir.string(), "--force");
  EXPECT_EQ(run.status, 0) << "an earlier import's folder: " << run.err;
  EXPECT_EQ(names_in(dir), first);
}

// A folder that holds anything an import does not write (notes, renders, a
// screenshot) is not replaced: one line names what else is there, and the
// folder stays as it was.
TEST_F(ImportFolder, ForceRefusesAFolderHoldingAnythingAnImportDidNotWrite) {
  const fs::path imported = work / "imported";
  ASSERT_EQ(import(kBox, imported.string()).status, 0);
  const struct {
    std::string name;
    bool from_an_import; // the folder starts as an import's, else with only its toot.3ds
    std::vector<std::string> extra;
    bool list_removed; // as an earlier import without its list of files left it
  } cases[] = {
      {"a_scene_with_notes_and_renders", false, {"notes.txt", "renders/"}, false},
      {"an_import_with_notes", true, {"notes.txt"}, false},
      {"an_import_with_a_folder", true, {"renders/"}, false},
      {"an_earlier_import_with_a_screenshot", true, {"snowfall-0001.png"}, true},
  };
  for (const auto &c : cases) {
    const fs::path dir = work / c.name;
    fs::create_directories(dir);
    for (const auto &e : fs::directory_iterator(imported)) {
      const std::string name = e.path().filename().string();
      if (name == "toot.3ds" ||
          (c.from_an_import && !(c.list_removed && name.find(".txt") != std::string::npos)))
        fs::copy_file(e.path(), dir / name);
    }
    for (const std::string &extra : c.extra) {
      if (extra.back() == '/') {
        fs::create_directories(dir / extra);
        std::ofstream(dir / extra / "frame.png") << "a picture\n";
      } else {
        std::ofstream(dir / extra) << "kept\n";
      }
    }
    const auto before = names_in(dir);
    const ToolRun run = import(kBox, dir.string(), "--force");
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    for (const std::string &extra : c.extra)
      EXPECT_NE(run.err.find(extra), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(names_in(dir), before) << c.name;
  }
}

// A folder named with a slash after it (as Tab completion types it), or
// through a link to a folder, is written as the folder itself would be.
TEST_F(ImportFolder, ATrailingSlashOrALinkNamesTheFolderItself) {
  fs::create_directories(work / "empty");
  fs::create_directories(work / "linked");
  fs::create_directory_symlink(work / "linked", work / "link");
  const struct {
    std::string dir, options;
    fs::path written;
  } cases[] = {
      {(work / "new").string() + "/", "", work / "new"},
      {(work / "empty").string() + "//", "", work / "empty"},
      {(work / "link").string(), "", work / "linked"},
      {(work / "link").string() + "/", "--force", work / "linked"},
      {(work / "a/b/c").string() + "/", "", work / "a/b/c"}, // its parents made as mkdir -p
  };
  for (const auto &c : cases) {
    const ToolRun run = import(kBox, c.dir, c.options);
    EXPECT_EQ(run.status, 0) << c.dir << ": " << run.err;
    EXPECT_TRUE(fs::exists(c.written / "toot.3ds")) << c.dir;
  }
  EXPECT_TRUE(fs::is_symlink(work / "link")) << "the link stays a link";
  EXPECT_EQ(names_in(work), (std::set<std::string>{"a/", "empty/", "link/", "linked/", "new/"}));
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

// The import's line without what differs from run to run: the folder and
// the seconds the import took.
std::string without_folder_and_times(std::string json) {
  json = std::regex_replace(json, std::regex(R"("dir":"[^"]*",)"), "");
  return std::regex_replace(json, std::regex(R"("[a-z_]*seconds":[0-9.e+-]+,?)"), "");
}

// The player with a model: the temporary folder lives under TMPDIR.
class PlayingAModel : public ImportFolder {
protected:
  std::string player(const std::string &args) {
    return "TMPDIR=" + quoted(work.string()) + " " + with_assimp_leaks_suppressed(SNOWFALL_SHOW) +
           " " + args;
  }
  // The import's options given to the player reach the import: its line is
  // the one snowfall-tool import prints for the same options.
  void expect_options_reach_the_import(const std::string &options) {
    const ToolRun direct = import(kBox, (work / "box").string(), options);
    ASSERT_EQ(direct.status, 0) << direct.err;
    const ToolRun played = run_shell(player("--timedemo " + options + " " + quoted(kBox)));
    ASSERT_EQ(played.status, 0) << played.err;
    const std::string line = played.err.substr(0, played.err.find('\n') + 1);
    EXPECT_EQ(without_folder_and_times(line), without_folder_and_times(direct.out)) << options;
    fs::remove_all(work / "box");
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

// The import's own line goes to standard error: standard output holds the
// show's text, as when the imported folder is played.
TEST_F(PlayingAModel, StandardOutputHoldsOnlyTheShowsText) {
  ASSERT_EQ(import(kBox, (work / "box").string(), "--seconds 5").status, 0);
  const ToolRun folder = run_shell(player("--timedemo " + quoted((work / "box").string())));
  ASSERT_EQ(folder.status, 0) << folder.err;
  const ToolRun model = run_shell(player("--timedemo " + quoted(kBox)));
  ASSERT_EQ(model.status, 0) << model.err;
  EXPECT_EQ(model.out, folder.out);
  EXPECT_NE(model.err.find("{\"model\":"), std::string::npos) << "the import's line";
}

TEST_F(PlayingAModel, ImportOptionsReachTheImport) {
  const std::string tune = std::string(SNOWFALL_BINARY_DIR) + "/data/poppi.xm";
  expect_options_reach_the_import("--flight orbit --seconds 7.5 --tune " + quoted(tune));
}

// The up axis and the faces budget, once snowfall-tool import takes them.
TEST_F(PlayingAModel, UpAxisAndFacesBudgetReachTheImport) {
  expect_options_reach_the_import("--up z --faces all");
  expect_options_reach_the_import("--up -y --faces 6");
}

// Every option is checked before the import starts: a mistake ends with its
// own line, and the import's line never comes.
TEST_F(PlayingAModel, OptionsAreCheckedBeforeTheImport) {
  std::ofstream(work / "a-file") << "not a folder\n";
  const std::string missing = (work / "no-folder").string();
  const struct {
    std::string args, says;
  } cases[] = {
      {"", "no display"},
      {"--timedemo --stats " + quoted(missing + "/s.csv"), "cannot write the statistics"},
      {"--frame-hashes " + quoted(missing + "/h"), "cannot write the frame hashes"},
      {"--frames " + quoted((work / "a-file" / "x").string()), "cannot make the folder"},
      {"--record " + quoted(missing + "/v.mp4"), "no-folder"},
      {"--timedemo --seconds 4", "--seconds"},
      {"--timedemo --flight round", "--flight"},
      {"--timedemo --up w", "--up"},
      {"--timedemo --faces 0", "--faces"},
      {"--timedemo --tune " + quoted(missing + "/t.xm"), "--tune"},
  };
  for (const auto &c : cases) {
    const ToolRun run = run_shell("DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= " +
                                  player(c.args + " " + quoted(kBox)));
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.find("\"model\""), std::string::npos) << c.args << ": imported first";
    EXPECT_EQ(lines(run.err), 1u) << c.args << ": " << run.err;
  }
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(5)));
}

// The import's options without a model to import are mistakes.
TEST_F(PlayingAModel, ImportOptionsNeedAModel) {
  const ToolRun run = run_shell(player("--timedemo --seconds 5"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--seconds is for a MODEL"), std::string::npos) << run.err;
}

// A model whose import takes seconds: a square whose texture is an 8192 x
// 8192 PNG (compressed fast: a gradient), written once per test program into
// a folder of its own that goes with the program.
class SlowModel {
public:
  SlowModel() {
    std::string path = (fs::temp_directory_path() / "snowfall-slow-model-XXXXXX").string();
    if (!mkdtemp(path.data())) return;
    folder_ = path;
    std::ofstream(folder_ / "square.mtl") << "newmtl m\nmap_Kd big.png\n";
    std::ofstream(folder_ / "square.obj")
        << "mtllib square.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    write_texture(folder_ / "big.png");
  }
  ~SlowModel() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  fs::path model() const { return folder_ / "square.obj"; }

private:
  static void write_texture(const fs::path &file) {
    constexpr int kSide = 8192;
    std::FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      return;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(3 * kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        row[3 * x] = static_cast<png_byte>(x >> 5);
        row[3 * x + 1] = static_cast<png_byte>(y >> 5);
        row[3 * x + 2] = 128;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  fs::path folder_;
};

fs::path slow_model() {
  static const SlowModel model;
  return model.model();
}

// The player started as a terminal starts a command: in a process group of
// its own, every signal at its default; its output goes to files in `work`.
pid_t start_player(const fs::path &work, const std::vector<std::string> &args) {
  const pid_t pid = fork();
  if (pid != 0) {
    if (pid > 0) setpgid(pid, pid);
    return pid;
  }
  setpgid(0, 0);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int out = open((work / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((work / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  setenv("TMPDIR", work.c_str(), 1);
  setenv("LSAN_OPTIONS", "suppressions=" SNOWFALL_LSAN_SUPPRESSIONS, 1);
  std::vector<std::string> argv = {SNOWFALL_SHOW};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> raw;
  for (std::string &a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);
  execv(raw[0], raw.data());
  _exit(127);
}

// A snowfall-tool import writing into a temporary folder under `work`.
bool importing(const fs::path &work) {
  const std::string folder = (work / "snowfall-").string();
  std::error_code ec;
  for (const auto &e : fs::directory_iterator("/proc", ec)) {
    const std::string command = slurp(e.path() / "cmdline");
    if (command.find(std::string("\0import\0", 8)) != std::string::npos &&
        command.find(folder) != std::string::npos)
      return true;
  }
  return false;
}

bool within(std::chrono::seconds limit, const std::function<bool()> &done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Stop {
  std::string name;
  bool during_import; // else while the show plays
  bool to_the_group;  // as Ctrl-C and timeout send it; else to the player alone
  int signal;
};

std::ostream &operator<<(std::ostream &os, const Stop &s) { return os << s.name; }

class StoppingAModel : public PlayingAModel, public testing::WithParamInterface<Stop> {};

// However the player is stopped, during the import or while the show plays,
// the import ends with it and the temporary folder goes, for good.
TEST_P(StoppingAModel, TheImportEndsWithThePlayerAndTheFolderGoes) {
  const Stop &s = GetParam();
  const std::string model = s.during_import ? slow_model().string() : kBox;
  // A flight of ten minutes: the show is still playing when it is stopped.
  const pid_t pid = start_player(
      work, s.during_import ? std::vector<std::string>{"--timedemo", model}
                            : std::vector<std::string>{"--timedemo", "--seconds", "600", model});
  ASSERT_GT(pid, 0);
  if (s.during_import) {
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return importing(work); }));
  } else {
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
      return slurp(work / "err").find("{\"model\":") != std::string::npos && !importing(work);
    })) << slurp(work / "err");
  }
  kill(s.to_the_group ? -pid : pid, s.signal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == s.signal) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 128 + s.signal))
      << "status " << status << ": " << slurp(work / "err");
  EXPECT_FALSE(importing(work)) << "the import goes on without the player";
  // An import left running would write its folder when it ends.
  EXPECT_TRUE(within(std::chrono::seconds(60), [&] { return !importing(work); }));
  fs::remove(work / "out");
  fs::remove(work / "err");
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(10)));
}

const Stop kStops[] = {
    {"sigterm_to_the_player_during_the_import", true, false, SIGTERM},
    {"ctrl_c_to_the_group_during_the_import", true, true, SIGINT},
    {"ctrl_c_to_the_group_during_the_show", false, true, SIGINT},
    {"sigterm_to_the_group_during_the_show", false, true, SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(Signals, StoppingAModel, testing::ValuesIn(kStops),
                         [](const auto &info) { return info.param.name; });

// timeout(1) stops the player's whole group, during the import here.
TEST_F(PlayingAModel, TimeoutDuringTheImportLeavesNothing) {
  const ToolRun run =
      run_shell("timeout 1 env " + player("--timedemo " + quoted(slow_model().string())));
  EXPECT_EQ(run.status, 124) << run.err;
  EXPECT_TRUE(within(std::chrono::seconds(60), [&] { return !importing(work); }));
  EXPECT_TRUE(temporary_folders_gone(std::chrono::seconds(10)));
}

} // namespace
