// The scripted backend, for tests: the test says, frame by frame, whether Esc
// is down and how many ticks pass after the frame is presented; the backend
// keeps every presented frame (and whether it was a still, presented while the
// clock held), the console text and the order of the calls the
// show made, so a test can hold them against what the show must do.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct ScriptedPlatform {
  // Whether Esc is down at the poll made before frame `frame` is presented
  // (frames count from 0 across the whole show). Empty: never.
  std::function<bool(int frame)> escape;
  // Ticks that pass right after frame `frame` is presented. Empty: one.
  std::function<int(int frame)> ticks;
  // The port keys that go down before frame `frame` is presented, in order.
  // Empty: none.
  std::function<std::vector<PortKeyEvent>(int frame)> keys;
  // A sound device is found; otherwise the set-up screen answers `setup`.
  bool sound_device = true;
  SoundSetup setup = SoundSetup::configured;
  // The display mode can be set.
  bool display_available = true;

  // What the show did.
  std::vector<std::vector<uint8_t>> frames;
  std::vector<bool> stills; // per frame: presented while the clock held
  std::array<uint8_t, kPaletteBytes> palette{};
  std::string out, err;           // console text
  std::vector<std::string> calls; // backend calls, by name, in order
};

// The backend, working on `script`, which must outlive the show's run.
const PlatformBackend *scripted_backend(ScriptedPlatform &script);
