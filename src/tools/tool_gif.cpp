#include "tools/tool.h"

// Not written yet.
int tool_gif(std::span<char *>) { return usage_error("gif", "not available in this build"); }
