/*
 * Plays a whole show inside the test process on the scripted backend and records the stage of each
 * frame, which frames_in and first_frame_of then count and locate. run_show installs the backend
 * and a throwing fatal handler, then restores the previous handler and clears the backend before
 * returning.
 */
#include "show_run.h"

#include <algorithm>

#include "core/fatal.h"
#include "engine/reset.h"
#include "platform/platform.h"

int ShowRun::frames_in(ShowStage stage) const {
  return static_cast<int>(std::count(stages.begin(), stages.end(), stage));
}

int ShowRun::first_frame_of(ShowStage stage) const {
  const auto at = std::find(stages.begin(), stages.end(), stage);
  return at == stages.end() ? -1 : static_cast<int>(at - stages.begin());
}

std::unique_ptr<ShowRun> run_show(const std::filesystem::path &data,
                                  const std::function<void(ScriptedPlatform &)> &script) {
  auto run = std::make_unique<ShowRun>();
  // The script only shapes run->platform, and it runs before this run's engine reset.
  if (script) script(run->platform);
  engine_reset(); // a fresh process: tables, cameras and the random generator from the start
  platform_use(scripted_backend(run->platform));
  const FatalHandler harness = set_fatal_handler(throwing_fatal_handler);
  try {
    show_start(ShowConfig{data.string()});
    for (bool more = true; more;) {
      // The stage is read before show_frame runs, so each entry is the stage that frame ran in,
      // including the final frame that returns false.
      const ShowStage stage = show_stage();
      more = show_frame();
      run->stages.push_back(stage);
    }
    run->status = show_shutdown();
  } catch (const ShowExit &exit) {
    run->status = exit.status;
  }
  set_fatal_handler(harness);
  platform_use(nullptr);
  return run;
}

std::string closing_text() {
  return "snowfall: a winter night in 320 x 200, drawn in software\n\r"
         "Greetings go out to\n\r"
         "_______________________________________________________________________________\r\n"
         "   the trackers who wrote the music of the night sky \n\r"
         "   the coders who still count cycles \n\r"
         "   the pixel artists who paint with sixteen shades of blue \n\r"
         "Thanks to everyone we met along the way\n\r"
         "Stay warm, and see you at the next party.\n\r"
         "\n\r";
}
