/*
 * Formats each frame's statistics as a CSV row and writes the rows, after a header, to a file or
 * standard output. The file is opened with open, takes rows with write, and is flushed and closed
 * with close, which the destructor also calls.
 */
#include "study/stats.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

std::string stats_row(const FrameStats &s) {
  char row[320];
  std::snprintf(row, sizeof row,
                "%d,%s,%.2f,%d,%d,%d,%d,%d,%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64
                ",%" PRId64,
                s.frame, s.stage == ShowStage::scene ? "scene" : "picture",
                static_cast<double>(s.fr), s.ticks, s.objects, s.faces_filed, s.faces_filled,
                s.faces_with_pixels, s.pixels, s.times.geometry_us, s.times.fill_us,
                s.times.snow_us, s.times.smooth_us, s.present_us);
  return row;
}

bool StatsFile::open(const std::string &path, std::string &problem) {
  close();
  // "-" selects standard output, which close flushes but never closes.
  path_ = path == "-" ? "standard output" : path;
  file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
  if (!file_) {
    problem = path_ + ": " + std::strerror(errno);
    return false;
  }
  if (std::fprintf(file_, "%s\n", kStatsHeader) < 0) {
    problem = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool StatsFile::write(const FrameStats &stats) {
  if (!file_) return false;
  // A row counts as written only if fprintf succeeded and the stream has no error flag set from an
  // earlier write.
  return std::fprintf(file_, "%s\n", stats_row(stats).c_str()) >= 0 && !std::ferror(file_);
}

bool StatsFile::close() {
  if (!file_) return true;
  // The stream's error flag and the final flush decide success, so a failure in any earlier write
  // shows up here.
  const bool ok = !std::ferror(file_) && std::fflush(file_) == 0;
  const bool closed = file_ == stdout || std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

StatsFile::~StatsFile() { close(); }
