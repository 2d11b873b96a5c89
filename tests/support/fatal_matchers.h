// Helpers for checking the engine's fatal exits in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/fatal.h"

// Runs `statement` and returns the fatal text it ended with, or "<no fatal>".
template <typename F> std::string fatal_text_of(F &&statement) {
  try {
    statement();
  } catch (const FatalError &e) {
    return e.text;
  }
  return "<no fatal>";
}
