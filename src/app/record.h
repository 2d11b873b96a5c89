// snowfall --record FILE: the show rendered headless at a fixed 70 frames a
// second, its music rendered by libxmp in lockstep, both piped to the ffmpeg
// program, which encodes them into FILE. FILE's extension chooses the codecs.
// Everything is written under temporary names of its own beside FILE and
// renamed only when ffmpeg has finished it, so a failed or interrupted
// capture never leaves a file that looks complete.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/frame_range.h"
#include "platform/scale.h"
#include "show/driver.h"
#include "study/study.h"

struct VideoFormat {
  const char *muxer;              // ffmpeg's name of the container
  std::vector<std::string> video; // ffmpeg's arguments for the video codec
  std::vector<std::string> audio; // and for the audio codec and the container
};

// The format FILE's extension (.mp4, .mkv or .webm, any case) names; nothing
// for any other name.
std::optional<VideoFormat> video_format_for(const std::string &path);

struct RecordOptions {
  std::string path;                  // the video file, relative to the current folder
  int scale = 4;                     // the picture is 320 x scale by 240 x scale
  Scaling scaling = Scaling::sharp;  // as the window scales the picture
  std::optional<StudyOptions> study; // a view other than the show's, statistics
  FrameRange range;                  // the frames recorded, with their music
  bool console_on_stderr = false;    // the show's own text to stderr (statistics on stdout)
};

// ffmpeg's filter that takes the 320 x 200 frame to width x height as the
// window's scaling does: nearest neighbour, bilinear, or nearest neighbour by
// whole factors and then down to size by area averaging.
std::string scale_filter(Scaling scaling, int width, int height);

// The ffmpeg command lines of a capture (each element one argument; no shell
// sees them; each file name is handed over as "file:NAME", so that ffmpeg
// reads none as an option or a protocol): the first reads 320 x 200 raw
// pictures from descriptor 3, scales them with `filter` and encodes them into
// the video-only file `output`; the second puts that video and the raw music
// together into `output` in the chosen format.
std::vector<std::string> video_arguments(const VideoFormat &format, const std::string &filter,
                                         const std::string &output);
std::vector<std::string> mux_arguments(const VideoFormat &format, const std::string &video,
                                       const std::string &audio, const std::string &output);

// Plays the show into the video; returns the program's exit status (0, 1 when
// FILE is a folder or ffmpeg is missing or fails, 128 + the signal's number
// after SIGINT or SIGTERM, the show's own status when the show fails).
int record_show(const ShowConfig &config, const RecordOptions &options);
