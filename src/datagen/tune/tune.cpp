/*
 * Assembles the whole module from the song's patterns, order list and restart position, sets eight
 * channels at speed 6 and 125 BPM with linear frequencies, adds the synthesized instruments and
 * serializes the result.
 */
#include "datagen/tune/tune.h"

#include "datagen/tune/instruments.h"
#include "datagen/tune/song.h"
#include "datagen/xm/xm_writer.h"

std::vector<uint8_t> make_tune_module() {
  tune::Song song = tune::make_song();
  xm::Module m;
  m.name = "Poppi: First Snow";
  m.tracker = "snowfall make-data";
  m.channels = tune::kChannels;
  m.speed = 6;
  m.bpm = 125;
  m.linear_frequencies = true;
  m.orders = std::move(song.orders);
  m.restart_position = song.restart_position;
  m.patterns = std::move(song.patterns);
  m.instruments = tune::make_instruments();
  return xm::write_module(m);
}
