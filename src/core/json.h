// One-line JSON output, for every JSON line the programs print: keys in the
// order written, numbers in the shortest form that reads back exactly,
// non-finite numbers as null. Strings are written as UTF-8: valid UTF-8 goes
// out as it is; only what JSON requires is escaped (the quote, the backslash
// and the control characters below 0x20, as \u00XX). A byte that is not part
// of valid UTF-8 (a Linux file name may hold any byte) becomes U+FFFD, the
// replacement character, so the line stays valid JSON and a reader sees that
// the name held something no JSON string can carry. Independent of the locale.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

class JsonWriter {
public:
  JsonWriter &begin_object() { return open('{'); }
  JsonWriter &end_object() { return close('}'); }
  JsonWriter &begin_array() { return open('['); }
  JsonWriter &end_array() { return close(']'); }

  JsonWriter &key(std::string_view name) {
    separate();
    write_string(name);
    out_ += ':';
    after_key_ = true;
    return *this;
  }

  JsonWriter &value(std::string_view s) {
    separate();
    write_string(s);
    return *this;
  }
  JsonWriter &value(const char *s) { return value(std::string_view(s)); }
  JsonWriter &value(bool b) {
    separate();
    out_ += b ? "true" : "false";
    return *this;
  }
  JsonWriter &value(int64_t n) { return number(n); }
  JsonWriter &value(int n) { return number(int64_t{n}); }
  JsonWriter &value(unsigned n) { return number(int64_t{n}); }
  JsonWriter &value(double d) { return real(d); }
  JsonWriter &value(float f) { return real(f); }
  JsonWriter &null() {
    separate();
    out_ += "null";
    return *this;
  }

  // The document so far, without a line break.
  const std::string &str() const { return out_; }

private:
  JsonWriter &open(char c) {
    separate();
    out_ += c;
    first_ = true;
    return *this;
  }
  JsonWriter &close(char c) {
    out_ += c;
    first_ = false;
    return *this;
  }
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) out_ += ',';
    first_ = false;
  }
  JsonWriter &number(int64_t n) {
    separate();
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
    return *this;
  }
  template <typename F> JsonWriter &real(F x) {
    if (!std::isfinite(x)) return null();
    separate();
    char buf[64];
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    auto r = std::to_chars(buf, buf + sizeof buf, x); // shortest round-trip form
    out_.append(buf, r.ptr);
#else
    // A standard library without floating-point to_chars (the browser
    // build's): the fewest significant digits that read back exactly.
    for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(x));
      if (static_cast<F>(std::strtod(buf, nullptr)) == x) break;
    }
    out_ += buf;
#endif
    return *this;
  }
  void write_string(std::string_view s) {
    out_ += '"';
    for (size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        const Utf8Sequence next = utf8_sequence(s.substr(i));
        if (next.valid)
          out_.append(s.substr(i, next.length));
        else
          out_ += "\xef\xbf\xbd"; // U+FFFD in place of the broken sequence
        i += next.length;
        continue;
      }
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        static const char hex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
      ++i;
    }
    out_ += '"';
  }

  // The UTF-8 sequence a string starts with (its first byte 0x80 or above):
  // valid with its 2 to 4 bytes, or not valid with the bytes one U+FFFD
  // stands for. Those are the longest start of a well-formed sequence (at
  // least one byte), as the Unicode standard recommends and most decoders
  // do: a stray continuation byte, a lead byte without its continuations, an
  // overlong form, a surrogate or a code point past U+10FFFF.
  struct Utf8Sequence {
    size_t length;
    bool valid;
  };
  static Utf8Sequence utf8_sequence(std::string_view s) {
    const auto at = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;  // no overlong forms
      if (lead == 0xed) high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;  // no overlong forms
      if (lead == 0xf4) high = 0x8f; // nothing past U+10FFFF
    } else {
      return {1, false};
    }
    for (size_t i = 1; i < length; ++i) {
      const bool in_range =
          i < s.size() && at(i) >= (i == 1 ? low : 0x80) && at(i) <= (i == 1 ? high : 0xbf);
      if (!in_range) return {i, false};
    }
    return {length, true};
  }

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};
