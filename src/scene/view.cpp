/*
 * Defines the four camera slots and the window, clip and projection globals; reset_view zeroes
 * them and points camera back at slot 0.
 */
#include "scene/view.h"

Camera cameras[4];
Camera *camera = &cameras[0];
int32_t sxclipmin, sxclipmax, syclipmin, syclipmax;
int32_t sxlen;
float sxcenter, sycenter;
float xscaler, yscaler, zscaler;
float zclip;
float FARCLIP;
int32_t maxx, maxy;

void reset_view() {
  for (Camera &c : cameras)
    c = Camera{};
  camera = &cameras[0];
  sxclipmin = sxclipmax = syclipmin = syclipmax = 0;
  sxlen = 0;
  sxcenter = sycenter = 0.0f;
  xscaler = yscaler = zscaler = 0.0f;
  zclip = FARCLIP = 0.0f;
  maxx = maxy = 0;
}
