// Running the whole show in the test's own process on the scripted backend:
// the test says when Esc is down and how many ticks follow each frame, and
// gets back every frame, the console text, the backend calls and the status.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scripted.h"
#include "show/driver.h"

struct ShowRun {
  int status = -1;
  ScriptedPlatform platform;
  std::vector<ShowStage> stages; // the stage each presented frame ran in

  int frames_in(ShowStage stage) const;
  int first_frame_of(ShowStage stage) const; // -1 when none ran
};

// Plays the show from `data` to its end (or its failure). `script` may set
// the platform's Esc and tick answers before the show starts.
std::unique_ptr<ShowRun> run_show(const std::filesystem::path &data,
                                  const std::function<void(ScriptedPlatform &)> &script = {});

// The nine lines the show writes when it ends.
std::string closing_text();
