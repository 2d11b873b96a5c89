#include "tools/tool.h"

// Not written yet.
int tool_render(std::span<char *>) { return usage_error("render", "not available in this build"); }
