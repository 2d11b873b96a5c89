#include "study/history.h"

#include <cstdio>

#include "show/driver.h"

namespace {

std::string format(const char *pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

const char *stage_name(ShowStage stage) { return stage == ShowStage::scene ? "scene" : "picture"; }

} // namespace

int last_written_cover(const PixelHistory &history) {
  for (int i = static_cast<int>(history.covers.size()) - 1; i >= 0; --i)
    if (history.covers[i].passed) return i;
  return -1;
}

std::string history_json(const PixelHistory &h, const FrameStudy &study) {
  const ShowState &show = show_state();
  std::string json =
      format(R"({"frame":%d,"stage":"%s","fr":%.2f,"x":%d,"y":%d,"faces":[)", show.frame,
             stage_name(show.stage), static_cast<double>(show.fr), h.x, h.y);
  for (size_t i = 0; i < h.covers.size(); ++i) {
    const PixelCover &c = h.covers[i];
    const StudyFace &f = study.faces[c.face];
    json += format(R"(%s{"object":%d,"face":%d,"bucket":%d,"depth":%u,"before":%u,)"
                   R"("passed":%s,"texel":[%u,%u],"colour":%u})",
                   i ? "," : "", f.object, f.number, f.bucket, c.depth, c.before,
                   c.passed ? "true" : "false", c.texel_x, c.texel_y, c.colour);
  }
  const int last = last_written_cover(h);
  json += "],\"last_written\":";
  json += last < 0 ? std::string("null")
                   : format(R"({"object":%d,"face":%d})", study.faces[h.covers[last].face].object,
                            study.faces[h.covers[last].face].number);
  json += format(R"(,"after_faces":{"colour":%u,"depth":%u})", h.faces_colour, h.faces_depth);
  json += format(R"(,"snow":{"drew":%s,"colour":%u,"depth":%u})", h.snow ? "true" : "false", h.raw,
                 h.depth);
  json += h.smoothed ? format(R"(,"smoothing":{"before":%u,"average":%u,"depth":%u,"after":%u})",
                              h.raw, h.average, h.depth, h.smooth_colour)
                     : std::string(R"(,"smoothing":null)");
  json += format(R"(,"shown":%u})", h.shown);
  return json;
}

std::vector<std::string> history_lines(const PixelHistory &h, const FrameStudy &study) {
  const ShowState &show = show_state();
  std::vector<std::string> lines{
      format("pixel %d,%d frame %d %s", h.x, h.y, show.frame, stage_name(show.stage)),
      h.covers.empty() ? std::string("no face covers it")
                       : std::string("ob face bkt dep bef test texel   ix")};
  for (const PixelCover &c : h.covers) {
    const StudyFace &f = study.faces[c.face];
    lines.push_back(format("%2d %4d %3d %3u %3u %s %3u,%-3u %3u", f.object, f.number, f.bucket,
                           c.depth, c.before, c.passed ? "pass" : "fail", c.texel_x, c.texel_y,
                           c.colour));
  }
  lines.push_back(format("faces: index %u depth %u", h.faces_colour, h.faces_depth));
  lines.push_back(h.snow ? format("snow: a dot, index %u depth %u", h.raw, h.depth)
                         : format("snow: none (depth %u)", h.depth));
  lines.push_back(h.smoothed ? format("smooth: %u avg %u depth %u -> %u", h.raw, h.average, h.depth,
                                      h.smooth_colour)
                             : std::string("smooth: not on this row"));
  lines.push_back(h.shown == h.smooth_colour || !h.smoothed
                      ? format("shown: index %u", h.shown)
                      : format("shown: index %u (the picture's)", h.shown));
  return lines;
}
