// One-line JSON output for the tools: keys in the order written, numbers in the
// shortest form that reads back exactly, non-finite numbers as null, control
// and non-ASCII bytes in strings as \u00XX. Independent of the locale.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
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
    auto r = std::to_chars(buf, buf + sizeof buf, x); // shortest round-trip form
    out_.append(buf, r.ptr);
    return *this;
  }
  void write_string(std::string_view s) {
    out_ += '"';
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20 || c > 0x7e) {
        static const char hex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool first_ = true;
  bool after_key_ = false;
};
