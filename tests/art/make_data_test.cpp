// snowfall-tool make-data: the complete data set, the same bytes every run,
// pinned checksums, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "art_test_support.h"
#include "datagen/art/art.h"
#include "sha256.h"
#include "support/tool_run.h"

namespace {

using namespace art_test;
namespace fs = std::filesystem;

// Copies the string's bytes, without a terminator.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Known-answer vectors: the empty message, "abc", a 56-character message and 1000 'a's, compared
// as lowercase hex.
TEST(Sha256, MatchesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char *digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sha256_hex(bytes_of(c.message)), c.digest) << c.message.size();
}

// The pinned data. Update these on purpose when the art, the scene or the
// tune changes (and look at the pictures or listen again): the digests are what
// `sha256sum` prints for the files.
const std::map<std::string, std::string> kPinned = {
    {"toot.3ds", "c3f7e828cae25fd392a12a281959cc4e2cb91cb42fde2128e7483da3d61cd8b0"},
    {"poppi.xm", "846eb5277264cc637ec85f03c3eae61d41e7c0e859aba51045dedfe256be5c46"},
    {"paletti8.gif", "cf104285e910832587e094ebf3169dcba5dd5c4a0d00e89a1700b30d6982aa00"},
    {"colormap.dat", "8ce7fc8fed54d3d5aa0d532f7fd14d25c3baafe394aad9bfb79882847b3e1c2f"},
    {"code.gif", "242f67d11d7f184e01f8e6b5ec263fb49971c074433b3f2ed89b38ab47eb9a50"},
    {"gfx.gif", "2ee6311eb04dcdba557d3a1f1e15442ba185fc1a11d9830316d179ae6fc32440"},
    {"tune.gif", "d7db047fef7943a2a01f20324b7c2ae98f1e8b412419035683e2bf8be4ddf59e"},
    {"DEFAULT.LBM", "d06ab5c19b088f36610e1165fe8d20f1d2c5381cacdb2540d29ec84e20cf39fd"},
    {"FLARE.LBM", "52e0d7cffe6a2b40a4b060ec7a78f8d779c761e81d048e0cc252f9e171a4d538"},
    {"SECREF.TGA", "06b4b5f4ebaacf78ad7d55974303e211149e4eb45459c455d28b13183c8b1507"},
    {"BARK.GIF", "9ebb04af318d45497229b4efcffb01a54e8f5428c44bae98cc0be57baaabe62c"},
    {"BRICK.GIF", "3d0bf9268ce6b74a89fc7a8994aa591d1b34dcc4c01364faf2802652f471e896"},
    {"FENCE.GIF", "e2df4583a79b4a3af6c8354c240edf1aa24e3dba5a2f47f25ddf580e85d53e35"},
    {"ICE.GIF", "0400d180c41f6c387182b85943920d3fce052068696d91b081d6a1761f23f0c0"},
    {"LANE.GIF", "693b435282e35cf4f7024244355de1cb5c9ed5fa52ed3ea70bc916cbb61770d1"},
    {"LAMPGLOW.GIF", "5d727b06aa52cdc44bd00de952c713a1149c21a8866f1b972d8d05ea6d85cea6"},
    {"PINE.GIF", "6eea1b7fece678371557394be32d744895a95103a360958fc0a2ac382477ccba"},
    {"PLANKS.GIF", "d7a1da73f7eecd5b3cc20e29faa473171daf213b99c2bdf437e19813a66e4a2e"},
    {"ROOFSNOW.GIF", "dcbcb3ffe301f3c44ab20ac1765e865f0c82f9db4e2fbc037e6a0fde8d379a57"},
    {"SNOWGRND.GIF", "22df616a8836e7df36e07bb5bdcdb3b55c4ee1a83a2632c7a5350f0595aea946"},
    {"SNOWMAN.GIF", "54241391d93d2f3929b0d588a52b049ab76163a42ec74af23ac0277c2c9607ad"},
    {"STREAM.GIF", "e649e6e19607d8ee11b1ee1fd596daf2b51e517ff00d375815f5b62a6cbde899"},
    {"STONE.GIF", "41cf1a91bd0a10f50e8f52d245257cf6d33a88d9152b01e19d92878106304151"},
    {"STREET.GIF", "db17923c4d99c62aefd758ddf9987510f707ada630d9ec6aab2d22fb79f1a584"},
    {"TRACKS.GIF", "2b32ed888b8de7dddd432a2cfa27e7fa6a420d276aa228bc8cd0f31e39af23be"},
    {"WINDOW.GIF", "8ab7357d07f7437dd81031e53072f5c3e716b0f90872bed6ed4a47c4893fbe81"},
};

// Everything the show reads besides the scene and the tune, which come from
// generators of their own.
std::set<std::string> art_file_names() {
  // The palette and colour map, each credit picture and each texture; the scene and tune files are
  // not included.
  std::set<std::string> names = {std::string(art::kPaletteFile), std::string(art::kColormapFile)};
  for (const auto &p : art::kCreditPictures)
    names.insert(std::string(p.file));
  for (const auto &t : art::kTextures)
    names.insert(std::string(t.file));
  return names;
}

// Maps each entry's file name to its contents, one level deep.
std::map<std::string, Bytes> files_in(const fs::path &dir) {
  std::map<std::string, Bytes> files;
  for (const auto &entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

// Runs make-data once for the whole suite. Both pointers are created in SetUpTestSuite and deleted
// in TearDownTestSuite, so the output folder lasts until every test has read it.
class MakeData : public testing::Test {
protected:
  // One run shared by the tests that only read its output.
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    // Only the temporary parent exists beforehand, so the tool itself must create the data folder.
    run_ = new ToolRun(run_tool({"make-data", (scratch_->path() / "data").string()}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete scratch_;
  }
  static fs::path data() { return scratch_->path() / "data"; }
  static inline TempDir *scratch_ = nullptr;
  static inline ToolRun *run_ = nullptr;
};

TEST_F(MakeData, WritesEveryFileOfTheShowAndListsThemOnOneJsonLine) {
  // Each test first requires that the shared run succeeded.
  ASSERT_EQ(run_->status, 0) << run_->err;
  EXPECT_EQ(run_->err, "");
  const auto files = files_in(data());
  for (const std::string &name : art_file_names()) {
    EXPECT_TRUE(files.count(name)) << name;
    EXPECT_NE(run_->out.find("\"" + name + "\""), std::string::npos) << name;
  }
  // Output must start with {"dir": and hold exactly one newline, at the end.
  EXPECT_EQ(run_->out.rfind("{\"dir\":", 0), 0u) << run_->out;
  EXPECT_EQ(run_->out.find('\n'), run_->out.size() - 1) << "one line";
  // The count of commas in the output must equal the number of files written.
  EXPECT_EQ(files.size(), std::count(run_->out.begin(), run_->out.end(), ',')) << run_->out;
}

TEST_F(MakeData, PinnedDataKeepsItsChecksums) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  // Every file written must be pinned; each digest must equal the file's SHA-256.
  EXPECT_EQ(kPinned.size(), files_in(data()).size()) << "pin every file make-data writes";
  for (const auto &[name, digest] : kPinned)
    EXPECT_EQ(sha256_hex(read_file(data() / name)), digest) << name;
}

TEST_F(MakeData, SecondRunOverwritesWithTheSameBytes) {
  ASSERT_EQ(run_->status, 0) << run_->err;
  TempDir scratch;
  const fs::path dir = scratch.path() / "again";
  fs::create_directories(dir);
  // Stale files of the same names are replaced, not appended to.
  for (const char *name : {"paletti8.gif", "code.gif", "colormap.dat"}) {
    // 300,000 bytes of 'x' in each stale file, so a write that appended or left old bytes would
    // differ from the first run.
    std::ofstream stale(dir / name, std::ios::binary);
    stale << std::string(300000, 'x');
  }
  const ToolRun again = run_tool({"make-data", dir.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  const auto first = files_in(data());
  const auto second = files_in(dir);
  ASSERT_EQ(first.size(), second.size());
  for (const auto &[name, bytes] : first)
    EXPECT_TRUE(second.at(name) == bytes) << name;
}

TEST(MakeDataErrors, StatusAndMessageNameTheProblem) {
  struct Case {
    const char *name;
    // Each case builds its arguments inside a fresh temporary folder and may create files there
    // first.
    std::vector<std::string> (*args)(const fs::path &scratch); // sets up, returns the arguments
    int status;
    const char *err_has;
  };
  // Usage errors exit with 2 and write failures with 1; stderr must contain the given text, and
  // stdout must stay empty.
  const Case cases[] = {
      {"no_dir", [](const fs::path &) { return std::vector<std::string>{"make-data"}; }, 2,
       "missing DIR"},
      {"two_dirs",
       [](const fs::path &s) {
         return std::vector<std::string>{"make-data", (s / "a").string(), "b"};
       },
       2, "too many arguments"},
      {"unknown_option",
       [](const fs::path &s) {
         return std::vector<std::string>{"make-data", "--fast", s.string()};
       },
       2, "unknown option --fast"},
      {"dir_is_a_file",
       [](const fs::path &s) {
         // A plain file where a folder is needed, so the data path beneath it cannot be created.
         std::ofstream(s / "plain") << "x";
         return std::vector<std::string>{"make-data", (s / "plain" / "data").string()};
       },
       1, "plain/data"},
      {"file_cannot_be_written",
       [](const fs::path &s) {
         fs::create_directories(s / "out" / "code.gif"); // a folder where the file goes
         return std::vector<std::string>{"make-data", (s / "out").string()};
       },
       1, "cannot write"},
  };
  for (const Case &c : cases) {
    TempDir scratch;
    const ToolRun run = run_tool(c.args(scratch.path()));
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

TEST(MakeDataErrors, WriteFailureNamesTheFile) {
  TempDir scratch;
  // A folder at tune.gif's place; the error must name that full path.
  fs::create_directories(scratch.path() / "out" / "tune.gif");
  const ToolRun run = run_tool({"make-data", (scratch.path() / "out").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find((scratch.path() / "out" / "tune.gif").string()), std::string::npos)
      << run.err;
}

TEST(MakeDataHelp, PrintsUsageOnStdout) {
  // --help prints the usage line to stdout, exits with 0 and writes nothing to stderr.
  const ToolRun run = run_tool({"make-data", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: snowfall-tool make-data DIR\n", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
}

} // namespace
