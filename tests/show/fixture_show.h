// A small show of the tests' own, written into a folder: a textured floor and
// wall seen through three cameras, a flight of a few keyframes, pictures with
// a few hundred parts, a grey palette with a shading table that darkens with
// depth, and the real tune. Everything the show reads, in the formats it
// reads, made by independent writers (giflib for the pictures).
#pragma once

#include <filesystem>
#include <string>

struct FixtureShow {
  int lastframe = 6;           // the scene's last keyframe
  bool empty_pictures = false; // every picture one colour: no parts at all
};

// Writes every data file of the show into `dir` (made when missing).
void write_fixture_show(const std::filesystem::path &dir, const FixtureShow &show = {});

// A fresh folder of its own under the temporary folder.
std::filesystem::path fresh_folder(const std::string &stem);
