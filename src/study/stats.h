// The statistics of each presented frame (r_speeds): what the frame drew and
// how long its parts took, shown on the overlay and written by --stats FILE
// as one CSV row per presented show frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "show/driver.h"

struct FrameStats {
  int frame = 0;
  ShowStage stage = ShowStage::picture;
  float fr = 0;
  int32_t ticks = 0;
  int32_t objects = 0;
  int32_t faces_filed = 0;
  int32_t faces_filled = 0;      // filed faces that reached the filler after clipping
  int32_t faces_with_pixels = 0; // filed faces that wrote at least one pixel
  int64_t pixels = 0;            // pixel writes
  ShowFrameTimes times;
  int64_t present_us = 0;
};

inline constexpr const char *kStatsHeader =
    "frame,stage,fr,ticks,objects,faces_filed,faces_filled,faces_with_pixels,pixels,"
    "geometry_us,fill_us,snow_us,smooth_us,present_us";

// One CSV row (no line end).
std::string stats_row(const FrameStats &stats);

// The statistics file, open from before start-up to the show's end.
class StatsFile {
public:
  // Opens (creates or empties) `path` and writes the header; false with
  // `problem` set when it cannot. "-" is standard output (its path() is
  // "standard output").
  bool open(const std::string &path, std::string &problem);
  bool is_open() const { return file_ != nullptr; }
  // Writes one row; false when the write failed.
  bool write(const FrameStats &stats);
  // Closes the file; false when a write failed on the way.
  bool close();
  const std::string &path() const { return path_; }
  ~StatsFile();

private:
  std::FILE *file_ = nullptr;
  std::string path_;
};
