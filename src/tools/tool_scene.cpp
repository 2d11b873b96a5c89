#include "tools/tool.h"

// Not written yet.
int tool_scene(std::span<char *>) { return usage_error("scene", "not available in this build"); }
