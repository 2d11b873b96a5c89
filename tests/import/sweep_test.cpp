// Every file of Debian's assimp-testmodels that assimp's own extension check
// takes as a model: each imports and its first scene frames draw, or the
// import ends with one clear line and status 1. None crashes or hangs.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "import/lsan_assimp.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModels = "/usr/share/assimp/models";

// Collects every regular file under kModels whose extension assimp's importer accepts, sorted by
// path so the sweep runs and reports in the same order on any filesystem. If the folder can't be
// opened the loop never runs and the list comes back empty.
std::vector<fs::path> test_models() {
  Assimp::Importer importer;
  std::vector<fs::path> models;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(kModels, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A walk error ends the walk, keeping the models found so far.
    if (ec) break;
    if (it->is_regular_file() && importer.IsExtensionSupported(it->path().extension().string()))
      models.push_back(it->path());
  }
  std::sort(models.begin(), models.end());
  return models;
}

TEST(ImportSweep, EveryTestModelImportsOrEndsWithOneLine) {
  const std::vector<fs::path> models = test_models();
  // The count makes a missing or partial install fail here rather than pass with nothing swept.
  ASSERT_GT(models.size(), 300u) << "assimp-testmodels is installed";
  const std::string work = owned_temporary_folder("snowfall-sweep").string();
  ASSERT_FALSE(work.empty());
  const auto started = std::chrono::steady_clock::now();
  int imported = 0, refused = 0;
  double slowest = 0;
  fs::path slowest_model;
  for (const fs::path &model : models) {
    // Every model uses the same output folder, which is removed at the end of each pass, so a
    // refused import finding it present means that import left it behind.
    const std::string dir = work + "/data";
    const auto import_started = std::chrono::steady_clock::now();
    // A hang is a finding too: each import gets a minute.
    const ToolRun run =
        run_shell(with_assimp_leaks_suppressed(std::string("timeout 60 ") + SNOWFALL_TOOL) +
                  " import " + quoted(model.string()) + " " + quoted(dir) + " --seconds 5");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - import_started).count();
    // The comma operator makes both assignments part of the one condition.
    if (took > slowest) slowest = took, slowest_model = model;
    if (run.status == 0) {
      ++imported;
      // The same frame.png is overwritten for each of the three frames; only the exit status is
      // checked.
      for (int frame : {0, 1, 2}) {
        const ToolRun drawn =
            run_shell(with_assimp_leaks_suppressed(std::string("timeout 60 ") + SNOWFALL_TOOL) +
                      " render " + quoted(dir + "/toot.3ds") + " --camera 2 --frame " +
                      std::to_string(frame) + " --out " + quoted(work + "/frame.png"));
        EXPECT_EQ(drawn.status, 0) << model << " keyframe " << frame << ": " << drawn.err;
      }
    } else {
      ++refused;
      // timeout exits 124 when it kills a hung import, and the shell reports a signal death as 128
      // plus the signal number.
      EXPECT_EQ(run.status, 1) << model << " (124: a hang, above 128: a crash)\n" << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << model << ": " << run.err;
      // rfind from position 0 matches only at the start, so this is a prefix check.
      EXPECT_EQ(run.err.rfind("snowfall-tool import: ", 0), 0u) << model << ": " << run.err;
      EXPECT_FALSE(fs::exists(dir)) << model << " left a folder";
    }
    std::error_code ec;
    // The error code keeps a folder that was never made from throwing.
    fs::remove_all(dir, ec);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("sweep: %zu models, %d imported, %d refused, %.1f s; slowest import %.2f s (%s)\n",
              models.size(), imported, refused, seconds, slowest, slowest_model.c_str());
  std::error_code ec;
  fs::remove_all(work, ec);
}

} // namespace
