// The bits of one trivially copyable value read as another type of the same
// size: std::bit_cast, for every standard library the show is built with
// (the browser build's libc++ 13 has no std::bit_cast; g++ and clang both
// have the builtin).
#pragma once

template <class To, class From> constexpr To bits_as(const From &from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bits_as needs two types of one size");
  return __builtin_bit_cast(To, from);
}
