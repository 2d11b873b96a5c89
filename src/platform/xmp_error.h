// libxmp's error codes as text, shared by the native player and the browser
// backend (whose libxmp runs in the page).
#pragma once

#include <string>

// libxmp's error code (a negative XMP_ERROR_ value) as text: the wording of
// libxmp's own header, and strerror(errno) for a system error.
std::string xmp_error_text(int code);
