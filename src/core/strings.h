#pragma once

// 1 when a and b are the same NUL-terminated string (case-sensitive), else 0.
// An equality test, not an ordering.
int xstrcmp(const char *a, const char *b);
