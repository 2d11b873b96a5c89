// While one lives, memory from malloc comes back filled with a non-zero byte
// (glibc's M_PERTURB), so that a test sees memory the code under test does
// not clear instead of the fresh zeros a new heap page happens to hold.
// Elsewhere it does nothing.
#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

struct DirtyAllocations {
#ifdef __GLIBC__
  DirtyAllocations() { mallopt(M_PERTURB, 0xA5); }
  ~DirtyAllocations() { mallopt(M_PERTURB, 0); }
  DirtyAllocations(const DirtyAllocations &) = delete;
  DirtyAllocations &operator=(const DirtyAllocations &) = delete;
#endif
};
