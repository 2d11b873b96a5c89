// The display set-up: the one graphics mode the show uses, 320 x 200 with 8
// bits per pixel, and the way back to the text console.
#pragma once

#include <cstdint>

extern int32_t bytesperline; // bytes from one screen row to the next

// Sets the mode or ends the show with "The needed mode was not supported..".
void initialize(int width, int height, int bits);
// 0 when the mode is set (maxx, maxy and bytesperline then describe it), 1
// when it is not. Only 320 x 200 x 8 exists.
int my_init_mode(int width, int height, int bits);
// Back to the text console.
void de_initialize();
