/*
 * Turns a libxmp return code into text; negating it matches the positive XMP_ constants, and an
 * unlisted code is shown as passed, sign included.
 */
#include "platform/xmp_error.h"

#ifdef __EMSCRIPTEN__
// Before xmp.h, which includes it inside its extern "C" block.
#include <emscripten.h>
#endif
#include <xmp.h>

#include <cerrno>
#include <cstring>

std::string xmp_error_text(int code) {
  switch (-code) {
  case XMP_END:
    return "End of module";
  case XMP_ERROR_INTERNAL:
    return "Internal error";
  case XMP_ERROR_FORMAT:
    return "Unsupported module format";
  case XMP_ERROR_LOAD:
    return "Error loading file";
  case XMP_ERROR_DEPACK:
    return "Error depacking file";
  case XMP_ERROR_SYSTEM:
    // Reads errno as the failing libxmp call left it, so nothing may touch errno in between.
    return std::strerror(errno);
  case XMP_ERROR_INVALID:
    return "Invalid parameter";
  case XMP_ERROR_STATE:
    return "Invalid player state";
  default:
    return "Unknown error " + std::to_string(code);
  }
}
