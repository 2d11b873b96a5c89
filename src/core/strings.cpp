/*
 * Walks both strings in step: the first differing byte gives 0, a shared terminating NUL gives 1.
 */
#include "core/strings.h"

int xstrcmp(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (*a != *b) return 0;
    if (*a == '\0') return 1;
  }
}
