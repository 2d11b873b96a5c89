/*
 * Tests JsonWriter, whose chained calls build one line of JSON that str() then returns. Keys stay
 * in the order they were given. Numbers print in their shortest round-trip form, and NaN or
 * infinity print as null. Valid UTF-8 passes through unchanged, while broken byte runs become
 * U+FFFD. The last test checks each string against Python's JSON reader and its UTF-8 decoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/json.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

TEST(JsonWriter, WritesKeysInOrderOnOneLine) {
  JsonWriter j;
  j.begin_object().key("width").value(240).key("height").value(100);
  j.key("list").begin_array().value(1).value(2).end_array();
  j.key("empty").begin_array().end_array();
  j.key("obj").begin_object().key("a").value(true).end_object();
  j.end_object();
  EXPECT_EQ(j.str(), R"({"width":240,"height":100,"list":[1,2],"empty":[],"obj":{"a":true}})");
}

// JSON has no way to write infinity or NaN, so these come out as null. 1e21 prints in exponent
// form.
TEST(JsonWriter, NumbersAreShortestRoundTripAndNonFiniteIsNull) {
  struct Case {
    double in;
    const char *out;
  };
  const Case cases[] = {
      {0.05, "0.05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case &c : cases) {
    JsonWriter j;
    j.begin_array().value(c.in).end_array();
    EXPECT_EQ(j.str(), std::string("[") + c.out + "]");
  }
  // As a double, 0.1f would print as 0.10000000149011612. Only the float overload gives "0.1".
  JsonWriter f;
  f.begin_array().value(0.1f).end_array();
  EXPECT_EQ(f.str(), "[0.1]"); // a float prints as the shortest float, not as double
}

// Valid UTF-8 goes out as it is; only the quote, the backslash and the
// control characters are escaped; each broken sequence becomes one U+FFFD.
const struct StringCase {
  // Each case holds raw input bytes and the exact JSON text expected for them, quotes included.
  const char *name;
  std::string_view in, out;
} kStringCases[] = {
    {"quote, backslash and controls", std::string_view("a\"b\\c\n\t\x01\x1f", 9),
     R"("a\"b\\c\u000a\u0009\u0001\u001f")"},
    {"a NUL byte", std::string_view("a\0b", 3), R"("a\u0000b")"},
    {"DEL and the slash need no escape", "\x7f/", "\"\x7f/\""},
    {"two, three and four bytes", "\xc3\xbcn\xc3\xaf \xe9\x9b\xaa \xf0\x9f\x8e\x84",
     "\"\xc3\xbcn\xc3\xaf \xe9\x9b\xaa \xf0\x9f\x8e\x84\""},
    {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
    {"a Latin-1 byte", "caf\xe9 ok", "\"caf\xef\xbf\xbd ok\""},
    {"a stray continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
    {"bytes never in UTF-8", "\xc0\xff", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    {"an overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
    {"an overlong three-byte form", "\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"a surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
    {"a sequence cut short by a letter", "\xe2\x82z", "\"\xef\xbf\xbdz\""},
    {"a sequence cut short by the end", "x\xf0\x9f\x8e", "\"x\xef\xbf\xbd\""},
};

// A lead byte that can still start a valid sequence, such as E2 82 followed by a letter, counts as
// one broken sequence. Bytes that no valid sequence could start with, such as overlong forms,
// surrogates or anything past U+10FFFF, each give their own replacement. value() also works at the
// top level, without an enclosing array.
TEST(JsonWriter, WritesUtf8AsItIsAndEachBrokenSequenceAsOneReplacement) {
  for (const StringCase &c : kStringCases) {
    JsonWriter j;
    j.value(c.in);
    EXPECT_EQ(j.str(), c.out) << c.name;
  }
}

// Python's JSON reader takes every line, and reads each string as Python's
// own UTF-8 decoder reads the bytes with replacement: the same text.
TEST(JsonWriter, PythonReadsEachStringAsItsUtf8DecoderReadsTheBytes) {
  const fs::path dir = owned_temporary_folder("snowfall-json");
  std::ofstream lines(dir / "lines.txt", std::ios::binary);
  for (const StringCase &c : kStringCases) {
    std::string hex;
    // The raw bytes go to Python as hex, so the writer's own escaping cannot alter them.
    for (const unsigned char b : c.in) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[b >> 4];
      hex += digits[b & 15];
    }
    JsonWriter j;
    j.begin_array().value(hex).value(c.in).end_array();
    lines << j.str() << '\n';
  }
  lines.close();
  // The file is opened strictly, so any invalid UTF-8 from the writer makes Python fail with a
  // nonzero status. Mismatches are printed with ascii(), which keeps the output readable.
  const ToolRun check =
      run_shell("python3 -c " +
                quoted("import json, sys\n"
                       "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
                       "  raw, text = json.loads(line)\n"
                       "  want = bytes.fromhex(raw).decode('utf-8', errors='replace')\n"
                       "  if text != want: print(ascii(text), '!=', ascii(want))\n") +
                " " + quoted((dir / "lines.txt").string()));
  EXPECT_EQ(check.status, 0) << check.err;
  // Any printed line is a mismatch, so the output must be empty.
  EXPECT_EQ(check.out, "");
}
