// The show's one random number generator: a linear congruential generator
// whose state starts at 1 and is never reseeded, so every run draws the same
// sequence.
#pragma once

#include <cstdint>

// Draws r, 0..32767: bits 16 to 30 of the new state.
int random_draw();

// A random integer below n: r * n / 32768, remainder dropped.
int random_below(int n);

// Puts the generator back to its start state (tests and tools only).
void reset_random();
