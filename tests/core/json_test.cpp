#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/json.h"

TEST(JsonWriter, WritesKeysInOrderOnOneLine) {
  JsonWriter j;
  j.begin_object().key("width").value(240).key("height").value(100);
  j.key("list").begin_array().value(1).value(2).end_array();
  j.key("empty").begin_array().end_array();
  j.key("obj").begin_object().key("a").value(true).end_object();
  j.end_object();
  EXPECT_EQ(j.str(), R"({"width":240,"height":100,"list":[1,2],"empty":[],"obj":{"a":true}})");
}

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
  JsonWriter f;
  f.begin_array().value(0.1f).end_array();
  EXPECT_EQ(f.str(), "[0.1]"); // a float prints as the shortest float, not as double
}

TEST(JsonWriter, EscapesQuotesBackslashesAndBytesOutsidePrintableAscii) {
  JsonWriter j;
  j.value(std::string_view("a\"b\\c\n\x7f\xe9 ok", 11));
  EXPECT_EQ(j.str(), R"("a\"b\\c\u000a\u007f\u00e9 ok")");
}
