#include "core/random.h"

namespace {
uint32_t random_state = 1;
}

int random_draw() {
  random_state = random_state * 1103515245u + 12345u; // wraps modulo 2^32
  return static_cast<int>((random_state >> 16) & 0x7fff);
}

int random_below(int n) {
  // 64-bit product: r * n must not overflow for any n a caller passes.
  return static_cast<int>(static_cast<int64_t>(random_draw()) * n / 32768);
}

void reset_random() { random_state = 1; }
