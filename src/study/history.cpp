/*
 * Turns a PixelHistory and the FrameStudy it came from into text: one JSON object, and the lines
 * of the study overlay. Both read the live show state for the frame number and stage. Each cover's
 * face index goes through study.faces to its object's place in the draw chain and its face number.
 * object_name then walks the chain to that place and looks through the scene's nodes for the one
 * holding that object.
 */
#include "study/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/json.h"
#include "platform/setup_screen.h"
#include "show/driver.h"

namespace {

// Output longer than the 160-byte buffer is cut short by snprintf rather than written past the
// buffer.
std::string format(const char *pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

constexpr size_t kOverlayColumns = 39;

// `text` as the overlay's font can write it: a character it has no glyph for
// as '?', and at most `columns` characters, the last three "..." when cut.
std::string overlay_text(std::string text, size_t columns) {
  for (char &c : text) {
    const auto cell = font_cell(c);
    // A glyph counts as missing when every row of its cell is zero. A space is exempt, since its
    // cell may well be blank.
    if (c != ' ' && std::none_of(cell.begin(), cell.end(), [](uint8_t row) { return row; }))
      c = '?';
  }
  // With 39 columns, a 45-character text keeps its first 36 characters and gains "...", for 39 in
  // all.
  if (text.size() > columns) text = text.substr(0, columns - 3) + "...";
  return text;
}

const char *stage_name(ShowStage stage) { return stage == ShowStage::scene ? "scene" : "picture"; }

} // namespace

int last_written_cover(const PixelHistory &history) {
  // Scanning from the end yields the last cover whose depth test passed, which is the face whose
  // colour stayed in the pixel.
  for (int i = static_cast<int>(history.covers.size()) - 1; i >= 0; --i)
    if (history.covers[i].passed) return i;
  return -1;
}

std::string object_name(int32_t place) {
  const ShowState &show = show_state();
  const Object *object = show.chain;
  // A null link ends the walk early, so a place past the chain's end names nothing.
  for (int32_t i = 0; object && i < place; ++i)
    object = object->next;
  if (!object) return "";
  for (const SceneNode *node = show.scene; node; node = node->next)
    if (node->object == object) return {node->name, strnlen(node->name, kNodeNameSize)};
  return "";
}

std::string history_json(const PixelHistory &h, const FrameStudy &study) {
  const ShowState &show = show_state();
  JsonWriter json;
  json.begin_object().key("frame").value(show.frame).key("stage").value(stage_name(show.stage));
  json.key("fr").value(show.fr).key("x").value(h.x).key("y").value(h.y);
  // A face as its object's place in the draw chain, the object's name and
  // the face's number within it.
  const auto name_face = [&json](const StudyFace &f) {
    json.key("object").value(f.object).key("object_name").value(object_name(f.object));
    json.key("face").value(f.number);
  };
  json.key("faces").begin_array();
  for (const PixelCover &c : h.covers) {
    const StudyFace &f = study.faces[c.face];
    json.begin_object();
    name_face(f);
    json.key("bucket").value(f.bucket).key("depth").value(unsigned{c.depth});
    json.key("before").value(unsigned{c.before}).key("passed").value(c.passed);
    json.key("texel").begin_array().value(unsigned{c.texel_x}).value(unsigned{c.texel_y});
    json.end_array().key("colour").value(unsigned{c.colour}).end_object();
  }
  json.end_array();
  const int last = last_written_cover(h);
  json.key("last_written");
  // With no passing cover, last_written is null rather than an empty object.
  if (last < 0) {
    json.null();
  } else {
    json.begin_object();
    name_face(study.faces[h.covers[last].face]);
    json.end_object();
  }
  json.key("after_faces").begin_object().key("colour").value(unsigned{h.faces_colour});
  json.key("depth").value(unsigned{h.faces_depth}).end_object();
  // The snow's colour is the frame before smoothing. The smoothing object below reuses the same
  // raw value as its "before".
  json.key("snow").begin_object().key("drew").value(h.snow).key("colour").value(unsigned{h.raw});
  json.key("depth").value(unsigned{h.depth}).end_object();
  json.key("smoothing");
  if (h.smoothed) {
    json.begin_object().key("before").value(unsigned{h.raw});
    json.key("average").value(unsigned{h.average}).key("depth").value(unsigned{h.depth});
    json.key("after").value(unsigned{h.smooth_colour}).end_object();
  } else {
    json.null();
  }
  json.key("shown").value(unsigned{h.shown}).end_object();
  return json.str();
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
  // Then the name of each object listed, once.
  std::set<int32_t> named;
  for (const PixelCover &c : h.covers) {
    const int32_t object = study.faces[c.face].object;
    if (named.insert(object).second)
      lines.push_back(overlay_text(format("ob %d is %s", object, object_name(object).c_str()),
                                   kOverlayColumns));
  }
  lines.push_back(format("faces: index %u depth %u", h.faces_colour, h.faces_depth));
  lines.push_back(h.snow ? format("snow: a dot, index %u depth %u", h.raw, h.depth)
                         : format("snow: none (depth %u)", h.depth));
  lines.push_back(h.smoothed ? format("smooth: %u avg %u depth %u -> %u", h.raw, h.average, h.depth,
                                      h.smooth_colour)
                             : std::string("smooth: not on this row"));
  // The shown index is marked as the picture's only when smoothing ran on this row and its result
  // differs from what was presented.
  lines.push_back(h.shown == h.smooth_colour || !h.smoothed
                      ? format("shown: index %u", h.shown)
                      : format("shown: index %u (the picture's)", h.shown));
  return lines;
}
