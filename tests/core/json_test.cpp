/*
 * Tests JsonObject, a flat map of text keys to text values. The parser reads one object and keeps
 * each scalar as its text. It stores nested arrays and objects as empty text and reports bad input
 * as ClientError with a code and detail. The writer emits every value as a JSON string with its
 * own escapes, and the integer and boolean accessors convert to and from that text.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace tovr::service {
namespace {

TEST(Json, ReadsValuesAsText) {
  JsonObject o;
  // Brackets inside strings do not end nested values, keywords are read in any case, and text
  // after the closing brace is ignored.
  o.parse_json(R"( { "a": 1, "b": true, "c": null, "d": [1, {"x": "]"}], "e": "x\ny", "f": -2.5e+3,
                   "g": {"n": [ "}" ]}, "h": "\u00e9\u000a\t\/", "k": FALSE } trailing)");
  EXPECT_EQ(o.get_text(u"a"), u"1");
  EXPECT_EQ(o.get_text(u"b"), u"true");
  EXPECT_TRUE(o.has(u"c"));
  EXPECT_EQ(o.get_text(u"c"), u"");
  EXPECT_EQ(o.get_text(u"d"), u"");
  // A line feed read from JSON becomes CR LF in the stored text.
  EXPECT_EQ(o.get_text(u"e"), u"x\r\ny");
  // Numbers are kept exactly as written, not normalised.
  EXPECT_EQ(o.get_text(u"f"), u"-2.5e+3");
  EXPECT_EQ(o.get_text(u"g"), u"");
  EXPECT_EQ(o.get_text(u"h"), u"\u00e9\n\t/");
  EXPECT_EQ(o.get_text(u"k"), u"false");
  // The null key counts as well, giving 9 entries.
  EXPECT_EQ(o.size(), 9u);
}

TEST(Json, ReaderErrors) {
  struct Case {
    const char* text;
    std::u16string code, detail;
  };
  const Case cases[] = {
      {R"([1])", u"JSONTokenExpected", u"'{'"},       {"", u"JSONTokenExpected", u"'{'"},
      {R"({"a":1,})", u"JSONTokenExpected", u"'\"'"}, {R"({"a":"abc)", u"JSONTokenExpected", u"\""},
      {R"({"a":nul})", u"JSONSyntaxError", u"nul"},   {R"({"a" 1})", u"JSONTokenExpected", u"':'"},
      {R"({"a":})", u"JSONTokenExpected", u"value"},  {R"({"a":1 "b":2})", u"JSONSyntaxError", u""},
      {R"({"a":1)", u"JSONSyntaxError", u""},         {R"({)", u"JSONSyntaxError", u""},
      {R"({"a":[1}]})", u"JSONSyntaxError", u""},     {R"({"a":[1,2)", u"JSONSyntaxError", u""},
  };
  for (const auto& c : cases) {
    JsonObject o;
    try {
      o.parse_json(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ClientError& e) {
      EXPECT_EQ(e.code(), c.code) << c.text;
      EXPECT_EQ(e.detail(), c.detail) << c.text;
    }
  }
}

TEST(Json, EmptyObjectAndKeywordCase) {
  JsonObject o;
  o.set_text(u"old", u"x");
  // Parsing replaces the earlier content, so the key "old" is gone.
  o.parse_json("{}");
  EXPECT_TRUE(o.empty());
  o.parse_json(R"({"t":TRUE,"f":False,"t":true})");
  EXPECT_EQ(o.get_text(u"t"), u"true");
  EXPECT_EQ(o.get_text(u"f"), u"false");
}

TEST(Json, NulByteEndsTheText) {
  JsonObject o;
  // The view's 10 bytes include a NUL before the closing quote; the NUL ends the text, so the
  // string never closes.
  EXPECT_THROW(o.parse_json(std::string_view("{\"a\":\"x\0\"}", 10)), ClientError);
}

TEST(Json, WriterEscapes) {
  JsonObject o;
  o.set_int(u"count", 12);
  // Integers are stored as text, so they are written as JSON strings.
  EXPECT_EQ(o.to_json(), R"({"count":"12"})");
  o.clear();
  o.set_text(u"v", u"tab\tq\"b\\s/crlf\r\nlf\ncr\r\u00e9\u20ac");
  EXPECT_EQ(o.to_json(),
            "{\"v\":\"tab\\u0009q\\\"b\\\\s/crlf\\nlf\\ncr\\u000d\xc3\xa9\xe2\x82\xac\"}");
  JsonObject back;
  back.parse_json(o.to_json());
  // Reading the output back turns each \n into CR LF, so the lone LF comes back as CR LF.
  EXPECT_EQ(back.get_text(u"v"), u"tab\tq\"b\\s/crlf\r\nlf\r\ncr\r\u00e9\u20ac");
}

TEST(Json, RoundTripKeepsOrderAndText) {
  // The last value is outside the BMP and must survive as a surrogate pair.
  JsonObject o{{u"b", u"2"}, {u"a", u"line1\r\nline2"}, {u"\u4e2d", u"\U0001F600"}};
  JsonObject back;
  back.parse_json(o.to_json());
  EXPECT_EQ(back, o);
  // Keys are written with "a" first although "b" was inserted first, so output order does not
  // follow insertion.
  EXPECT_EQ(o.to_json().substr(0, 6), R"({"a":")");
}

TEST(Json, IntegerAndBooleanAccessors) {
  JsonObject o;
  o.set_int(u"m", -1);
  // -1 is stored as the unsigned 32-bit value 4294967295, and get_int turns it back into -1.
  EXPECT_EQ(o.get_text(u"m"), u"4294967295");
  EXPECT_EQ(o.get_int(u"m"), -1);
  o.set_text(u"s", u" 42abc");
  // Leading spaces are skipped and digits are read up to the first non-digit, giving 42; "-5"
  // reads as 0.
  EXPECT_EQ(o.get_int(u"s"), 42);
  o.set_text(u"neg", u"-5");
  EXPECT_EQ(o.get_int(u"neg"), 0);
  EXPECT_EQ(o.get_int(u"missing"), 0);
  // Only empty text, "0" and false in these three casings are false; any other text, even "no" or
  // "fALSE", is true.
  for (auto f : {u"", u"0", u"false", u"False", u"FALSE"}) {
    o.set_text(u"b", f);
    EXPECT_FALSE(o.get_bool(u"b"));
  }
  for (auto t : {u"1", u"true", u"no", u"fALSE"}) {
    o.set_text(u"b", t);
    EXPECT_TRUE(o.get_bool(u"b"));
  }
  o.set_bool(u"b", true);
  EXPECT_EQ(o.get_text(u"b"), u"true");
}

TEST(Json, RequiredKeys) {
  JsonObject o{{u"a", u"1"}};
  try {
    // With the second argument false the key is required, and a missing one throws
    // ParameterRequired; with true it reads as empty text.
    o.get_text(u"token", false);
    FAIL();
  } catch (const ClientError& e) {
    EXPECT_EQ(e.code(), u"ParameterRequired");
    EXPECT_EQ(e.full_text(), u"Required parameter missing: token");
  }
  EXPECT_THROW(o.get_int(u"x", false), ClientError);
  EXPECT_EQ(o.get_text(u"x", true), u"");
}

TEST(Json, KeyLists) {
  JsonObject o{{u"username", u"u"}, {u"userid", u"7"}};
  // Keys are separated by spaces; without the flag all must be present, with true any one
  // suffices, and an empty list is never satisfied.
  EXPECT_TRUE(o.has_keys(u"username userid"));
  EXPECT_FALSE(o.has_keys(u"username userid session"));
  EXPECT_TRUE(o.has_keys(u"username userid session", true));
  EXPECT_FALSE(o.has_keys(u"session authkey", true));
  EXPECT_FALSE(o.has_keys(u""));

  JsonObject copy;
  // With true, a key missing from the source is still added to the target; with false, a missing
  // key throws.
  copy.copy_keys(o, u"username session", true);
  EXPECT_EQ(copy.get_text(u"username"), u"u");
  EXPECT_TRUE(copy.has(u"session"));
  EXPECT_THROW(copy.copy_keys(o, u"session", false), ClientError);
  copy.remove_key(u"session");
  // Removing a key that is not there is accepted.
  copy.remove_key(u"absent");
  EXPECT_FALSE(copy.has(u"session"));
}

}  // namespace
}  // namespace tovr::service
