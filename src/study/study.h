// Study mode: the port's way of seeing how each frame is made, beside the
// show and never inside it. It stands between the show and the platform: the
// backend it returns forwards every call, but presents the chosen view of the
// frame with the overlays instead of the show's frame, and its loop step
// pauses, single-steps and steps through a frame face by face on the study
// keys. Whatever it shows, the show's own state is what a run without it has.
//
// Keys (by their place on the keyboard): Space pauses and resumes (the music
// with the picture); `.` while paused runs one show frame with one tick; Esc
// while paused resumes, and the show's next frame sees it; V and Shift+V cycle
// the views, 1 to 7 choose one; S toggles the statistics, H the help; while
// paused, ] and [ step through the frame face by face (with Shift 100 at a
// time), Home and End show none and all of its faces; the statistics overlay
// then names the face drawn last. While paused, a click on the picture puts
// the cursor on a pixel and shows its history (the arrows move it one pixel,
// with Shift ten); P shows and hides it, N and Shift+N page through it.
// Going to a frame (where allowed): G while
// paused opens a prompt for the frame's number (digits, Backspace, Enter
// goes, Esc cancels), Page Up and Page Down go 700 frames back and on; each
// pauses there. While going, the frame reached and the one gone to are shown
// every tenth of a second; Esc (or closing the window) stops the going at
// the frame reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "show/driver.h"
#include "study/stats.h"
#include "study/views.h"

struct StudyOptions {
  StudyView view = StudyView::show;
  StatsFile *stats = nullptr; // an open statistics file, or none
  // While going to a frame: how often the frame reached is shown and the
  // keys are read (0: after every frame played).
  int going_progress_ms = 100;
};

// Puts study mode in front of `inner` and returns the backend the show is to
// use. One study backend exists at a time; this starts its state afresh.
const PlatformBackend *study_backend(const PlatformBackend *inner, const StudyOptions &options);

// One turn of the program's loop, in place of show_frame: the study keys,
// then one show frame, unless paused (then a still of the paused frame).
// False once the show has run its last frame.
bool study_frame();

// The two halves of study_frame, for a loop that decides on its own when a
// show frame is due (the browser's): the waiting study keys, then one turn
// (a show frame, a single step or a still when paused).
void study_keys();
bool study_turn();

// Lets study mode go to a frame of the show started from `config` (G, Page Up
// and Page Down while paused).
void study_allow_going_to(const ShowConfig &config);

// Goes to frame `frame` of a headless run (one tick a frame; the show's last
// frame when it has fewer): the show is started again and played unseen from
// its start on the replay backend, so the frame and everything
// the show keeps (buffers, random draws, counters) are exactly a headless
// run's; then the backend's music goes on from that frame's tick. Paused
// there, or playing on. On the way the frame reached is shown with the
// target (going_progress_ms) and the keys are read: Esc, or closing the
// window, stops the going at the frame reached, which is then the frame gone
// to. The statistics' present time and frame rate start afresh there.
// Throws ShowExit when the show cannot start again.
void study_go_to(int frame, bool pause_there = true);

// The statistics overlay's frame rate: show frames presented a second,
// averaged; 0 until two have been presented since study mode started or
// since it last went to a frame.
double study_frame_rate();

// The frame_hash of the picture study mode shows for the frame on screen
// (the show's frame in the show's view, else the view with its overlays), as
// the backend would hash it presented; 0 before the show's first frame.
uint32_t study_picture_hash();

// Closes the statistics file; a write that failed on the way ends the program
// with a message naming the file (ShowExit with status 1).
void study_finish();

struct StudyStatus {
  StudyView view;
  bool paused;
  bool statistics; // the statistics overlay is on
  bool help;       // the help overlay is on
  int32_t faces;   // face by face: the faces drawn, -1 when not stepping
  bool cursor;     // the pixel history is on
  int32_t cursor_x, cursor_y;
};
StudyStatus study_status();

// The lines of the help overlay.
std::vector<std::string> study_help_lines();
