// The camera record, the four camera slots and the window, clip and projection
// globals that the object drawing and the rasterizer read.
#pragma once

#include <cstdint>

#include "scene/math/math3d.h"

struct Camera {
  Vector pos;
  Vector target;
  Vector up;                      // (0, 0, -1) as set by the loader and the driver
  float bank;                     // degrees
  float lens;                     // millimetres, within [9.857142, 200]
  float fov;                      // degrees, from the lens table
  int32_t dirty;                  // 1: rebuild matrix before the next object is drawn
  int32_t xmin, xmax, ymin, ymax; // window, pixels
  int32_t xlen;                   // frame-buffer line length
  Matrix matrix;                  // world-to-camera
};

extern Camera cameras[4];
extern Camera *camera;                                     // the active camera
extern int32_t sxclipmin, sxclipmax, syclipmin, syclipmax; // clip rectangle
extern int32_t sxlen;                                      // line length of the frame buffer
extern float sxcenter, sycenter;                           // screen position of the viewing axis
extern float xscaler, yscaler, zscaler;
extern float zclip;   // near plane, camera z
extern float FARCLIP; // far distance, camera z

// The video kit's last column and row: 0 until the display is set up, then
// 319 and 199. The loader gives new cameras the window they describe.
extern int32_t maxx, maxy;

// Puts the slots and the globals back to their start state (all zero).
void reset_view();
