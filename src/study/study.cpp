#include "study/study.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/reset.h"
#include "platform/frame_hash.h"
#include "platform/replay.h"
#include "platform/setup_screen.h"
#include "raster/raster.h"
#include "show/driver.h"
#include "study/history.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageFrames = 700; // Page Up and Page Down: 10 s of the headless run
constexpr size_t kPromptDigits = 7;

struct Study {
  const PlatformBackend *inner = nullptr;
  PlatformBackend table{};
  StudyOptions options;

  StudyView view = StudyView::show;
  bool paused = false;
  bool step = false;
  bool statistics = false;
  bool help = false;
  int32_t faces = -1;               // face by face: faces drawn; -1 when not stepping
  std::optional<ShowConfig> config; // the show's, when going to a frame is allowed
  bool prompt = false;              // the go-to prompt is open
  std::string prompt_digits;
  // Pixel history (while paused): the cursor's pixel, its history and the
  // page of it on the overlay.
  bool cursor = false;
  int32_t cursor_x = kScreenWidth / 2, cursor_y = kScreenHeight / 2;
  int32_t page = 0;
  bool history_valid = false;

  Palette show_palette{};
  Palette sent{}; // the palette the backend shows
  bool sent_valid = false;

  bool drawn_valid = false;
  int32_t drawn_limit = -1;

  FrameStats stats; // the frame on screen
  bool stats_valid = false;
  Clock::time_point last_present{};
  double fps = 0;
};

// The big buffers, kept from one study backend to the next.
struct StudyBuffers {
  FrameStudy drawn;  // the presented frame drawn again
  FrameStudy traced; // drawn again for the cursor's pixel history
  PixelHistory history;
  Picture picture{};
  Palette palette{};
};

Study study;
StudyBuffers own;

// ---- the frame drawn again ------------------------------------------------

const FrameStudy &drawn_frame(int32_t limit) {
  if (!study.drawn_valid || study.drawn_limit != limit) {
    redraw_frame(own.drawn, limit);
    study.drawn_valid = true;
    study.drawn_limit = limit;
  }
  return own.drawn;
}

int32_t all_faces() { return static_cast<int32_t>(drawn_frame(-1).faces.size()); }

// The counts of the frame on screen; the picture stage draws no faces.
void count_stats() {
  if (study.stats_valid) return;
  const ShowState &show = show_state();
  FrameStats &s = study.stats;
  s.frame = show.frame;
  s.stage = show.stage;
  s.fr = show.fr;
  s.ticks = show.ticks;
  s.times = show.times;
  s.objects = s.faces_filed = s.faces_filled = s.faces_with_pixels = 0;
  s.pixels = 0;
  if (show.stage == ShowStage::scene) {
    const FrameStudy &frame = drawn_frame(-1);
    const FrameCounts counts = count_frame(frame);
    s.objects = frame.objects;
    s.faces_filed = static_cast<int32_t>(frame.faces.size());
    s.faces_filled = counts.faces_filled;
    s.faces_with_pixels = counts.faces_with_pixels;
    s.pixels = counts.pixels;
  }
  study.stats_valid = true;
}

// ---- the picture -------------------------------------------------------------

void send_palette(const Palette &palette) {
  if (study.sent_valid && study.sent == palette) return;
  study.sent = palette;
  study.sent_valid = true;
  study.inner->set_palette(palette);
}

// Text in the palette's brightest entry on a box of its darkest.
void write_lines(const std::vector<std::string> &lines, int x, int y) {
  const Inks inks = palette_inks(own.palette);
  size_t widest = 0;
  for (const std::string &line : lines)
    widest = std::max(widest, line.size());
  const int x1 = std::min<int>(kScreenWidth, x + static_cast<int>(widest) * 8 + 2);
  const int y1 = std::min<int>(kScreenHeight, y + static_cast<int>(lines.size()) * 9 + 2);
  for (int row = std::max(0, y - 1); row < y1; ++row)
    std::fill(&own.picture[row * kScreenWidth + std::max(0, x - 1)],
              &own.picture[row * kScreenWidth + x1], inks.dark);
  for (size_t i = 0; i < lines.size(); ++i)
    draw_text(own.picture, x, y + static_cast<int>(i) * 9, lines[i], inks.bright);
}

std::string format(const char *pattern, auto... values) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::vector<std::string> statistics_lines() {
  count_stats();
  const FrameStats &s = study.stats;
  return {
      format("frame %d %s fr %.2f ticks %d", s.frame,
             s.stage == ShowStage::scene ? "scene" : "picture", static_cast<double>(s.fr), s.ticks),
      format("objects %d faces filed %d", s.objects, s.faces_filed),
      format("filled %d with pixels %d", s.faces_filled, s.faces_with_pixels),
      format("pixels %lld", static_cast<long long>(s.pixels)),
      format("geometry %lld fill %lld us", static_cast<long long>(s.times.geometry_us),
             static_cast<long long>(s.times.fill_us)),
      format("snow %lld smooth %lld us", static_cast<long long>(s.times.snow_us),
             static_cast<long long>(s.times.smooth_us)),
      format("present %lld us %.1f fps", static_cast<long long>(s.present_us), study.fps),
      format("view %s%s", study_view_name(study.view), study.paused ? " paused" : ""),
  };
}

// At most 39 characters a line, so each fits the 320-pixel screen.
std::vector<std::string> help_lines();

} // namespace

std::vector<std::string> study_help_lines() { return help_lines(); }

namespace {

std::vector<std::string> help_lines() {
  return {"space   pause, resume",
          ".       one frame (while paused)",
          "esc     (while paused) resume, leave",
          "v       next view (shift: back)",
          "1 to 7  show, raw, depth, buckets,",
          "        faces, wire, overdraw",
          "s       statistics (and the face)",
          "h       this help",
          "] [     face by face (while paused),",
          "        with shift 100 faces at once",
          "home    no face, end  every face",
          "click   pixel history (while paused);",
          "        arrows move it, shift by 10",
          "p       pixel history on, off",
          "n       its next page (shift: back)",
          "g       go to a frame (while paused)",
          "pgup    700 frames back, pgdn on",
          "f12     save the screen"};
}

// The face drawn last (face by face), outlined, and what it is.
std::vector<std::string> face_lines(const FrameStudy &frame) {
  const int32_t all = static_cast<int32_t>(frame.faces.size());
  std::vector<std::string> lines{format("face %d of %d", study.faces, all)};
  if (study.faces <= 0) return lines;
  const StudyFace &f = frame.faces[study.faces - 1];
  const Material *m =
      f.face->mat >= 0 && f.face->mat < kMaxMaterials ? material[f.face->mat] : nullptr;
  lines.push_back(format("object %d face %d bucket %d", f.object, f.number, f.bucket));
  lines.push_back(format("material %.19s", m ? m->name : "-"));
  lines.push_back(format("texture %.19s", m ? m->mapname : "-"));
  for (const Vertex *v : f.face->vert)
    lines.push_back(v->clip == 1 ? format("%.1f,%.1f in front", static_cast<double>(v->sx),
                                          static_cast<double>(v->sy))
                                 : std::string("behind the near plane"));
  lines.push_back(format("pixels %d triangles %d", f.pixels, f.triangles));
  return lines;
}

void outline_face(const FrameStudy &frame, int32_t index) {
  const uint8_t ink = palette_inks(own.palette).bright;
  for (const StudyTriangle &t : frame.triangles)
    if (t.face == index)
      for (int k = 0; k < 3; ++k)
        draw_line(own.picture, t.x[k], t.y[k], t.x[(k + 1) % 3], t.y[(k + 1) % 3], ink);
}

// ---- pixel history ----------------------------------------------------------

constexpr int32_t kHistoryLines = 21; // lines of the overlay a page holds

const PixelHistory &cursor_history() {
  if (!study.history_valid) {
    own.history = pixel_history(own.traced, study.cursor_x, study.cursor_y);
    study.history_valid = true;
  }
  return own.history;
}

std::vector<std::string> history_page() {
  const std::vector<std::string> all = history_lines(cursor_history(), own.traced);
  const auto pages = static_cast<int32_t>((all.size() + kHistoryLines - 2) / (kHistoryLines - 1));
  study.page = std::clamp(study.page, 0, std::max(pages - 1, 0));
  // Each page: its place in the list, then up to kHistoryLines - 1 lines.
  std::vector<std::string> lines{
      format("page %d of %d (n: next)", study.page + 1, std::max(pages, 1))};
  const size_t first = static_cast<size_t>(study.page) * (kHistoryLines - 1);
  for (size_t i = first; i < all.size() && i < first + kHistoryLines - 1; ++i)
    lines.push_back(all[i]);
  return lines;
}

// A cross around the cursor's pixel, leaving the pixel itself to be seen.
void mark_cursor() {
  const Inks inks = palette_inks(own.palette);
  const auto dot = [](int32_t x, int32_t y, uint8_t ink) {
    if (x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight)
      own.picture[y * kScreenWidth + x] = ink;
  };
  for (int32_t d = 2; d <= 5; ++d) {
    const uint8_t ink = d % 2 ? inks.dark : inks.bright;
    dot(study.cursor_x - d, study.cursor_y, ink);
    dot(study.cursor_x + d, study.cursor_y, ink);
    dot(study.cursor_x, study.cursor_y - d, ink);
    dot(study.cursor_x, study.cursor_y + d, ink);
  }
}

void move_cursor(int32_t x, int32_t y) {
  if (!study.paused) return;
  study.cursor = true;
  study.cursor_x = std::clamp(x, 0, kScreenWidth - 1);
  study.cursor_y = std::clamp(y, 0, kScreenHeight - 1);
  study.page = 0;
  study.history_valid = false;
}

// A picture and its palette, as the backend is to show them.
struct Shown {
  std::span<const uint8_t, kScreenPixels> picture;
  const Palette &palette;
};

// The picture of the frame on screen as study mode shows it. The show's view
// without overlays is the show's own frame, passed on untouched.
Shown compose_picture(std::span<const uint8_t, kScreenPixels> frame) {
  const bool overlays = study.statistics || study.help || study.cursor;
  if (study.view == StudyView::show && !overlays && study.faces < 0 && !study.prompt)
    return {frame, study.show_palette};
  const ShowState &show = show_state();
  const bool stepping = study.faces >= 0;
  const FrameStudy &drawn = view_needs_redraw(study.view) || stepping
                                ? drawn_frame(stepping ? study.faces : -1)
                                : own.drawn;
  ShowBuffers buffers{frame, std::span<const uint8_t, kScreenPixels>(show.raw, kScreenPixels),
                      std::span<const uint16_t, kScreenPixels>(show.depth, kScreenPixels),
                      study.show_palette};
  if (stepping) {
    buffers.shown = buffers.raw = drawn.colour;
    buffers.depth = drawn.depth;
  }
  if (study.view == StudyView::faces || stepping) place_faces(own.drawn);
  draw_view(study.view, buffers, drawn, own.picture, own.palette);
  if (stepping && study.faces > 0 && study.faces < static_cast<int32_t>(drawn.faces.size()))
    outline_face(drawn, study.faces - 1);
  int y = 2;
  if (study.cursor && !study.help) {
    write_lines(history_page(), 2, y);
    mark_cursor();
  } else if (study.help) {
    write_lines(help_lines(), 2, y); // in place of the statistics, which it would cover
  } else if (study.statistics) {
    const auto lines = statistics_lines();
    write_lines(lines, 2, y);
    y += static_cast<int>(lines.size()) * 9 + 3;
    if (stepping) write_lines(face_lines(drawn), 2, y);
  }
  if (study.prompt)
    write_lines({"go to frame: " + study.prompt_digits + "_", "enter goes, esc cancels"}, 2,
                kScreenHeight - 20);
  return {own.picture, own.palette};
}

void present_picture(std::span<const uint8_t, kScreenPixels> frame) {
  const Shown shown = compose_picture(frame);
  send_palette(shown.palette);
  study.inner->present(shown.picture);
}

void present_still() {
  const ShowState &show = show_state();
  if (!show.shown) return;
  present_picture(std::span<const uint8_t, kScreenPixels>(show.shown, kScreenPixels));
}

// ---- the backend in front of the show's ------------------------------------

void set_palette(std::span<const uint8_t, kPaletteBytes> rgb) {
  std::copy(rgb.begin(), rgb.end(), study.show_palette.begin());
  study.sent_valid = false;
}

void write_stats() {
  StatsFile *file = study.options.stats;
  if (!file || !file->is_open()) return;
  if (!file->write(study.stats))
    show_fail(ConsoleStream::err, "snowfall: " + file->path() + ": cannot write the statistics\n",
              1);
}

// A show frame: its statistics, its picture, its row in the statistics file.
void present(std::span<const uint8_t, kScreenPixels> frame) {
  // A frame recorded as the show drew it needs no second drawing.
  study.drawn_valid = frame_recorded() && show_state().stage == ShowStage::scene;
  study.drawn_limit = -1;
  study.history_valid = false;
  study.stats_valid = false;
  if (study.statistics || study.options.stats) count_stats();
  const auto start = Clock::now();
  present_picture(frame);
  const auto end = Clock::now();
  study.stats.present_us =
      std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
  if (study.last_present != Clock::time_point{}) {
    const double seconds = std::chrono::duration<double>(end - study.last_present).count();
    if (seconds > 0) study.fps = study.fps == 0 ? 1 / seconds : study.fps * 0.9 + 0.1 / seconds;
  }
  study.last_present = end;
  write_stats();
}

// ---- the keys -------------------------------------------------------------

void pause(bool paused) {
  if (study.paused == paused) return;
  study.paused = paused;
  study.step = false;
  study.faces = -1;
  study.cursor = false;
  if (study.inner->pause_music) study.inner->pause_music(paused);
}

void step_faces(int32_t by) {
  if (!study.paused) return;
  const int32_t all = all_faces();
  const int32_t from = study.faces < 0 ? all : study.faces;
  study.faces = std::clamp(from + by, 0, all);
}

void open_prompt(bool open) {
  study.prompt = open;
  study.prompt_digits.clear();
  if (study.inner->take_all_keys) study.inner->take_all_keys(open);
}

std::optional<char> digit_of(PortKey key) {
  switch (key) {
  case PortKey::digit_0:
    return '0';
  case PortKey::digit_8:
    return '8';
  case PortKey::digit_9:
    return '9';
  default:
    if (key >= PortKey::digit_1 && key <= PortKey::digit_7)
      return static_cast<char>('1' + static_cast<int>(key) - static_cast<int>(PortKey::digit_1));
    return std::nullopt;
  }
}

// The go-to prompt takes every key: digits, Backspace, Enter goes, Esc
// cancels; the rest do nothing while it is open.
void prompt_key(const PortKeyEvent &event) {
  if (const auto digit = digit_of(event.key)) {
    if (study.prompt_digits.size() < kPromptDigits) study.prompt_digits += *digit;
  } else if (event.key == PortKey::backspace) {
    if (!study.prompt_digits.empty()) study.prompt_digits.pop_back();
  } else if (event.key == PortKey::escape) {
    open_prompt(false);
  } else if (event.key == PortKey::enter) {
    const std::string digits = study.prompt_digits;
    open_prompt(false);
    if (!digits.empty()) study_go_to(std::stoi(digits));
  }
}

void handle(const PortKeyEvent &event) {
  if (study.prompt) {
    prompt_key(event);
    return;
  }
  const auto view_count = static_cast<int>(kStudyViews);
  switch (event.key) {
  case PortKey::space:
    pause(!study.paused);
    break;
  case PortKey::period:
    if (study.paused) study.step = true;
    break;
  case PortKey::escape:
    pause(false);
    break;
  case PortKey::v: {
    const int v = static_cast<int>(study.view) + (event.shift ? view_count - 1 : 1);
    study.view = static_cast<StudyView>(v % view_count);
    break;
  }
  case PortKey::digit_1:
  case PortKey::digit_2:
  case PortKey::digit_3:
  case PortKey::digit_4:
  case PortKey::digit_5:
  case PortKey::digit_6:
  case PortKey::digit_7:
    study.view =
        static_cast<StudyView>(static_cast<int>(event.key) - static_cast<int>(PortKey::digit_1));
    break;
  case PortKey::s:
    study.statistics = !study.statistics;
    break;
  case PortKey::h:
    study.help = !study.help;
    break;
  case PortKey::right_bracket:
    step_faces(event.shift ? 100 : 1);
    break;
  case PortKey::left_bracket:
    step_faces(event.shift ? -100 : -1);
    break;
  case PortKey::home:
    if (study.paused) study.faces = 0;
    break;
  case PortKey::end:
    if (study.paused) study.faces = all_faces();
    break;
  case PortKey::click:
    move_cursor(event.x, event.y);
    break;
  case PortKey::left:
  case PortKey::right:
  case PortKey::up:
  case PortKey::down: {
    const int32_t by = event.shift ? 10 : 1;
    const int32_t dx = event.key == PortKey::left ? -by : event.key == PortKey::right ? by : 0;
    const int32_t dy = event.key == PortKey::up ? -by : event.key == PortKey::down ? by : 0;
    move_cursor(study.cursor_x + dx, study.cursor_y + dy);
    break;
  }
  case PortKey::g:
    if (study.paused && study.config) open_prompt(true);
    break;
  case PortKey::page_up:
  case PortKey::page_down:
    if (study.config)
      study_go_to(show_state().frame +
                  (event.key == PortKey::page_up ? -kPageFrames : kPageFrames));
    break;
  case PortKey::backspace:
  case PortKey::enter:
  case PortKey::digit_0:
  case PortKey::digit_8:
  case PortKey::digit_9:
    break;
  case PortKey::p:
    if (study.paused) study.cursor = !study.cursor;
    study.page = 0;
    break;
  case PortKey::n:
    if (study.cursor) study.page += event.shift ? -1 : 1;
    if (study.page < 0) study.page = 0;
    break;
  }
}

// A show frame; when what is on screen needs the frame's faces (a view drawn
// from them, the statistics), they are recorded as the show draws them.
bool recorded_show_frame() {
  const bool record = view_needs_redraw(study.view) || study.statistics || study.options.stats;
  if (!record) return show_frame();
  record_next_frame(own.drawn);
  bool more = false;
  try {
    more = show_frame();
  } catch (...) {
    stop_recording();
    throw;
  }
  stop_recording();
  return more;
}

// ---- going to a frame ----------------------------------------------------

// While going: the show plays on the replay backend, and every key goes to
// study mode (Esc ends no show). Both are given back however the going ends.
struct Going {
  const PlatformBackend *in_use = &platform_backend();
  const PlatformBackend *replay = replay_backend();
  Going() {
    platform_use(replay);
    if (study.inner->take_all_keys) study.inner->take_all_keys(true);
  }
  ~Going() {
    if (study.inner->take_all_keys) study.inner->take_all_keys(false);
    platform_use(in_use);
  }
  Going(const Going &) = delete;
  Going &operator=(const Going &) = delete;
};

// The frame the replay reached, the target below it, on the backend in front
// of the replay; then the keys that came: true when one was Esc (the
// window's close comes as Esc while paused).
bool show_going(int target) {
  const ShowState &show = show_state();
  if (show.shown && show.palette) {
    std::copy_n(show.shown, kScreenPixels, own.picture.begin());
    std::copy_n(show.palette, kPaletteBytes, own.palette.begin());
    write_lines({format("going to frame %d", target),
                 format("at frame %d", show_frames_presented() - 1), "esc stops here"},
                2, kScreenHeight - 29);
    send_palette(own.palette);
    study.inner->present(own.picture);
  }
  // Up to the first Esc: a window asked to close gives one at every call
  // while paused.
  bool stop = false;
  PortKeyEvent event;
  while (!stop && study.inner->next_port_key && study.inner->next_port_key(&event))
    stop = event.key == PortKey::escape;
  return stop;
}

// Starts the show again and plays it unseen up to frame `target`, showing
// the going every going_progress_ms. The frame reached: `target`, or the
// frame where Esc stopped it (`stopped` set); -1 when the show ended first.
int play_unseen_to(int target, bool &stopped) {
  engine_reset(); // the engine as a fresh process has it, as a headless run starts
  show_start(*study.config);
  const auto every = std::chrono::milliseconds(study.options.going_progress_ms);
  auto shown = Clock::now();
  bool more = show_stage() == ShowStage::picture || show_stage() == ShowStage::scene;
  while (more && !stopped && show_frames_presented() < target) {
    more = show_frame();
    if (!more || Clock::now() - shown < every) continue;
    stopped = show_going(target);
    shown = Clock::now();
  }
  return more ? show_frames_presented() : -1;
}

} // namespace

const PlatformBackend *study_backend(const PlatformBackend *inner, const StudyOptions &options) {
  study = Study{};
  study.inner = inner;
  study.options = options;
  study.view = options.view;
  study.table = *inner;
  study.table.set_palette = set_palette;
  study.table.present = present;
  // Put in front of a show that has started (past frames played unseen), it
  // takes the palette the show has set.
  if (const uint8_t *palette = show_state().palette)
    std::copy_n(palette, kPaletteBytes, study.show_palette.begin());
  return &study.table;
}

void study_allow_going_to(const ShowConfig &config) { study.config = config; }

void study_go_to(int frame, bool pause_there) {
  if (!study.config) return;
  frame = std::max(frame, 0);
  pause(true);
  study.drawn_valid = false; // its faces belong to the scene loaded again
  bool stopped = false;
  {
    Going going;
    int reached = play_unseen_to(frame, stopped);
    if (reached < 0) // past the show's end: its last frame
      reached = play_unseen_to(show_frames_presented() - 1, stopped);
    frame = reached;
    // The frame stays on screen with its tick still to come, as when paused.
    going.replay->pause_music(true);
    show_frame();
  }
  if (study.inner->go_to_frame) study.inner->go_to_frame(frame);
  // The show set its palette on the replay: it is the frame's from here on.
  if (const uint8_t *palette = show_state().palette)
    std::copy_n(palette, kPaletteBytes, study.show_palette.begin());
  study.sent_valid = false;
  study.drawn_valid = false;
  study.stats_valid = false;
  study.history_valid = false;
  study.faces = -1;
  // The time spent going is no frame's: the timing starts afresh.
  study.last_present = {};
  study.fps = 0;
  study.stats.present_us = 0;
  if (!pause_there) pause(false);
  platform_write_console(ConsoleStream::err, "snowfall: at frame " + std::to_string(frame) +
                                                 (stopped ? " (the going stopped there)" : "") +
                                                 (pause_there ? ", paused\n" : "\n"));
}

double study_frame_rate() { return study.fps; }

uint32_t study_picture_hash() {
  const ShowState &show = show_state();
  if (!show.shown) return 0;
  const Shown shown =
      compose_picture(std::span<const uint8_t, kScreenPixels>(show.shown, kScreenPixels));
  return frame_hash(shown.picture, shown_palette(shown.palette));
}

void study_keys() {
  PortKeyEvent event;
  while (study.inner->next_port_key && study.inner->next_port_key(&event))
    handle(event);
}

bool study_frame() {
  study_keys();
  return study_turn();
}

bool study_turn() {
  if (!study.paused) return recorded_show_frame();
  if (study.step) {
    study.step = false;
    study.faces = -1;
    if (study.inner->step_music) study.inner->step_music();
    return recorded_show_frame();
  }
  present_still();
  return true;
}

void study_finish() {
  StatsFile *file = study.options.stats;
  if (file && !file->close())
    show_fail(ConsoleStream::err, "snowfall: " + file->path() + ": cannot write the statistics\n",
              1);
}

StudyStatus study_status() {
  return {study.view,  study.paused, study.statistics, study.help,
          study.faces, study.cursor, study.cursor_x,   study.cursor_y};
}
