// A small show of the tests' own, written into a folder: a textured floor and
// wall seen through three cameras, a flight of a few keyframes, pictures with
// a few hundred parts, a grey palette with a shading table that darkens with
// depth, and the real tune. Everything the show reads, in the formats it
// reads, made by independent writers (giflib for the pictures).
#pragma once

#include <filesystem>
#include <string>

struct FixtureShow {
  int lastframe = 6;              // the scene's last keyframe
  bool empty_pictures = false;    // every picture one colour: no parts at all
  std::string wall_name = "WALL"; // the wall's object and node (any bytes but NUL)
  bool twin_wall = false;         // a second wall, WALL2, in the same place
};

// Writes every data file of the show into `dir` (made when missing).
void write_fixture_show(const std::filesystem::path &dir, const FixtureShow &show = {});

// The default fixture show, written once per test program; tests that damage
// it copy it first.
const std::filesystem::path &fixture_show();

// A fresh folder of its own under the temporary folder, removed with what it
// holds when the test program ends.
std::filesystem::path fresh_folder(const std::string &stem);
