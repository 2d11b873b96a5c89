// The fatal exit every subsystem ends through. The engine calls it but does not
// decide what it does: the show restores the console and exits 255, the tool
// prints to stderr and exits 1, tests and fuzz targets return to their harness.
#pragma once

#include <string>
#include <string_view>

// Receives the complete console text of the failure (for `error`, the code in
// decimal followed directly by the message). A handler must not return; if it
// does, the process aborts.
using FatalHandler = void (*)(std::string_view text);

// Installs the handler and returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);

// Ends through the installed handler with `text` as the console text.
[[noreturn]] void fatal_exit(std::string_view text);

// The engine's fatal error: "%i" of code, then "%s" of message, no separator.
[[noreturn]] void error(int code, const char *message);

// The text that allocation failures of the scene records print.
inline constexpr std::string_view kOutOfMemoryText = "OUT OF MEMORY!\n";

// Thrown by the harness handler below: tests and fuzz targets catch it.
struct FatalError {
  std::string text;
};

// A handler for tests, fuzz targets and tools that load many files in one
// process: it throws FatalError so that control returns to the caller.
void throwing_fatal_handler(std::string_view text);
