#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Until someone installs a handler, behave like the show without a display:
// the text on stdout and status 255.
void default_fatal_handler(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(255);
}

FatalHandler fatal_handler = default_fatal_handler;

} // namespace

FatalHandler set_fatal_handler(FatalHandler handler) {
  FatalHandler previous = fatal_handler;
  fatal_handler = handler ? handler : default_fatal_handler;
  return previous;
}

void fatal_exit(std::string_view text) {
  fatal_handler(text);
  std::abort(); // a handler that returns has broken its contract
}

void error(int code, const char *message) {
  std::string text = std::to_string(code);
  text += message;
  fatal_exit(text);
}

void throwing_fatal_handler(std::string_view text) { throw FatalError{std::string(text)}; }
