#include "tools/tool.h"

// Not written yet.
int tool_make_data(std::span<char *>) {
  return usage_error("make-data", "not available in this build");
}
