/*
 * Tests the reader and writer that turn JSON into C++ structs and back. Each struct has a
 * RecordTraits table that lists its fields with their keys, aliases and defaults; from_text and
 * from_json read by that table, and to_json writes by it. The tables are specialisations, so they
 * stand in the namespace of the template and ahead of the first call that uses them.
 */
#include "core/json/record.hpp"

#include <gtest/gtest.h>

namespace hv::json {

// Small records of the test's own, shaped like the real ones.
struct Item {
  // Required, and a JSON number is accepted as well: 12 is read as "12".
  std::string id;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> tags;
};
struct Settings {
  std::string path;
  uint32_t ram = 0;
  bool debug = false;
  std::vector<Item> items;
};
struct Wide {
  std::string a;
  // Also lacks the rule that leaves out an empty value, so it is written as null.
  std::optional<std::string> b;  // optional without default: required in the array form
  uint64_t c = 0;
};

// Only id has no default, so an object without it is refused. The other two fields are read as
// none when absent and left out on writing when none, which makes a read and write round trip keep
// them absent.
template <>
struct RecordTraits<Item> {
  static constexpr std::string_view name = "Item";
  static const auto& fields() {
    // Built once on first use and returned by reference. The order of the entries matters: it is
    // the order of keys on writing and of positions in the array form.
    static const auto f = std::make_tuple(
        field("id", &Item::id).also("item_id").read_with(&read_string_or_number),
        field("label", &Item::label).or_empty().omit_when_none(),
        field("tags", &Item::tags).or_empty().omit_when_none());
    return f;
  }
};
template <>
struct RecordTraits<Settings> {
  static constexpr std::string_view name = "Settings";
  static const auto& fields() {
    // The first key of an entry is the one written and the one named in error messages; also()
    // adds a second key accepted on reading. or_default takes a function for the value of a
    // missing key, while or_empty gives the type's empty value, such as false or an empty list.
    static const auto f = std::make_tuple(
        field("gamePath", &Settings::path).also("game_path").or_default(+[] { return std::string("/default"); }),
        field("ram", &Settings::ram).or_default(+[] { return 8u; }),
        field("debugMode", &Settings::debug).also("debug_mode").or_empty(),
        field("items", &Settings::items).or_empty());
    return f;
  }
};
template <>
struct RecordTraits<Wide> {
  static constexpr std::string_view name = "Wide";
  static const auto& fields() {
    // An array needs at least two elements here, since c can be filled in but a and b cannot.
    static const auto f = std::make_tuple(field("a", &Wide::a), field("b", &Wide::b),
                                          field("c", &Wide::c).or_empty());
    return f;
  }
};

namespace {

TEST(RecordReaderTest, ReadsObjectsWithAliasesDefaultsAndUnknownKeys) {
  // One text covers the lenient side: an alias for the path, ram missing and so 8, an unknown key
  // with nested content that is skipped, a numeric id, and a null label read as none.
  auto s = from_text<Settings>(R"({"game_path":"C:\\Games","debugMode":true,"other":[1,{"x":2}],
      "items":[{"id":12},{"item_id":"a","label":null,"tags":["x"]}]})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->path, "C:\\Games");
  EXPECT_EQ(s->ram, 8u);
  EXPECT_TRUE(s->debug);
  ASSERT_EQ(s->items.size(), 2u);
  EXPECT_EQ(s->items[0].id, "12");
  EXPECT_FALSE(s->items[1].label);
  EXPECT_EQ(s->items[1].tags, std::vector<std::string>{"x"});
}

// A key and its alias count as the same field, so giving both is a repeat. Defaults stand in for a
// missing key, not for null, which is why a null gamePath fails. 4294967296 is 2^32, one past the
// largest u32. The array of five fails because Settings has four fields.
TEST(RecordReaderTest, RefusesWhatTheRulesRefuse) {
  struct Case {
    const char* text;
    const char* error;  // a prefix of the reader's message
  };
  const Case cases[] = {
      {R"({"gamePath":"a","gamePath":"b"})", "duplicate field `gamePath`"},
      {R"({"gamePath":"a","game_path":"b"})", "duplicate field `gamePath`"},
      {R"({"items":[{"id":"1","id":"2"}]})", "duplicate field `id`"},
      {R"({"gamePath":null})", "invalid type: null, expected a string"},
      {R"({"ram":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"ram":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"ram":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"ram":"8"})", "invalid type: string, expected u32"},
      {R"({"items":[{"label":"x"}]})", "missing field `id`"},
      {R"({"items":[{"id":null}]})", "expected string or number, got null"},
      {R"({"items":[{"id":[1,2]}]})", "expected string or number, got [1,2]"},
      {R"({"items":[{"id":{}}]})", "expected string or number, got {}"},
      {R"({"items":[{"id":true}]})", "expected string or number, got true"},
      {R"(["a",8,false,[],"extra"])", "invalid length 5, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct Settings"},
      {R"({} x)", "parse error"},
      {R"({"gamePath":"a"}{})", "parse error"},
      {R"()", "parse error"},
      {R"({"a":)", "parse error"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Settings>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // rfind with start position 0 can match only at the beginning, which makes this a starts-with
    // test.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.text << " -> " << r.error();
  }
}

TEST(RecordReaderTest, MessagesNeverQuoteTheInputText) {
  // Each text holds the secret "S3cr3t" where the reader fails; the message keeps the position
  // and the parser's own words only.
  struct Case {
    std::string text;
    // Compared in full, unlike the prefixes above, so that nothing can trail behind. One text
    // contains the phrase "; expected end of input" itself, to show that input resembling the
    // parser's wording is not passed on either.
    std::string message;
  };
  const Case cases[] = {
      {R"({"path":"S3cr3t)", "parse error at line 1, column 16: syntax error while parsing value - invalid string: "
                              "missing closing quote"},
      {"{\"path\":\"S3cr3t\x01\"}",
       "parse error at line 1, column 16: syntax error while parsing value - invalid string: control character "
       "U+0001 (SOH) must be escaped to \\u0001"},
      {R"({"path":S3cr3t})", "parse error at line 1, column 9: syntax error while parsing value - invalid literal"},
      {R"({"path":"a"} S3cr3t'; expected end of input)",
       "parse error at line 1, column 14: syntax error while parsing value - invalid literal; expected end of input"},
      {R"({"path":"S3cr3t\q"})", "parse error at line 1, column 17: syntax error while parsing value - invalid "
                                 "string: forbidden character after backslash"},
      {R"({"ram":"S3cr3t"})", "invalid type: string, expected u32"},
      {R"({"items":[{"id":"1","tags":"S3cr3t"}]})", "invalid type: string, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = from_text<Settings>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // Checked apart from the exact message, so the rule still holds if someone updates the
    // expected wording.
    EXPECT_EQ(r.error().find("S3cr3t"), std::string::npos) << r.error();
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(RecordReaderTest, ArrayFormFollowsFieldOrderAndMinimumLength) {
  // Elements fill fields by position: "/g" goes to path and 4 to ram, while the two fields left
  // over take their defaults.
  auto s = from_text<Settings>(R"(["/g", 4])");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->path, "/g");
  EXPECT_EQ(s->ram, 4u);
  EXPECT_FALSE(s->debug);

  // The null fills the place of b, which brings the array to its minimum of two elements; c is
  // then 0.
  EXPECT_TRUE(from_text<Wide>(R"(["x", null])").ok());
  auto short_wide = from_text<Wide>(R"(["x"])");
  ASSERT_FALSE(short_wide.ok());
  EXPECT_EQ(short_wide.error(), "invalid length 1, expected struct Wide with 3 elements");
  // In the object form the optional field may be left out.
  auto obj = from_text<Wide>(R"({"a":"x"})");
  ASSERT_TRUE(obj.ok());
  EXPECT_FALSE(obj->b);
}

TEST(RecordReaderTest, RepeatedUnknownKeysAndNestedRepeatsElsewhereAreHarmless) {
  // A repeat is an error only for a key that the record knows, at the level of that record.
  EXPECT_TRUE(from_text<Settings>(R"({"x":1,"x":2,"m":{"k":1,"k":2}})").ok());
  // The repeated key lives in another object than the field.
  EXPECT_TRUE(from_text<Settings>(R"({"items":[{"id":"1"}],"z":{"items":1,"items":2}})").ok());
}

TEST(RecordReaderTest, UnsignedRangeHoldsForValuesBuiltInCode) {
  // A number put into a Json value from an int is stored as signed, while the parser stores 7 as
  // unsigned. The range check has to cover both kinds of storage.
  EXPECT_EQ(from_json<Settings>(Json{{"ram", 7}})->ram, 7u);
  EXPECT_EQ(from_json<Settings>(Json{{"ram", -7}}).error(), "invalid value: integer `-7`, expected u32");
  // 2^33 is 8589934592. The shift is done on a 64-bit value because an int is too narrow for it.
  EXPECT_EQ(from_json<Settings>(Json{{"ram", int64_t{1} << 33}}).error(),
            "invalid value: integer `8589934592`, expected u32");
}

TEST(RecordReaderTest, FromParsedValueSeesOnlyTheTwoForms) {
  auto v = Json::parse(R"({"gamePath":"a","debug_mode":true})");
  ASSERT_TRUE(from_json<Settings>(v).ok());
  // A parsed object holds each key once, so a key repeated in the text can no longer be seen here.
  // A key next to its alias still can, as they are two different keys.
  auto both = Json::parse(R"({"debugMode":true,"debug_mode":true})");
  EXPECT_EQ(from_json<Settings>(both).error(), "duplicate field `debugMode`");
}

TEST(RecordWriterTest, WritesInTableOrderAndLeavesOutNone) {
  // The second item has an empty list of tags, which is not the same as none: it is written as [],
  // whereas the first item's tags are left out.
  Settings s{"C:\\G", 8, false, {Item{"1", std::nullopt, std::nullopt}, Item{"2", "L", std::vector<std::string>{}}}};
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"gamePath":"C:\\G","ram":8,"debugMode":false,"items":[{"id":"1"},{"id":"2","label":"L","tags":[]}]})");
  Wide w{"a", std::nullopt, 7};
  EXPECT_EQ(dump_compact(to_json(w)), R"({"a":"a","b":null,"c":7})");
  Settings empty{"p", 1, true, {}};
  EXPECT_EQ(dump_pretty(to_json(empty)), "{\n  \"gamePath\": \"p\",\n  \"ram\": 1,\n  \"debugMode\": true,\n  \"items\": []\n}");
}

TEST(RecordReaderTest, StringOrNumberPrintsNumbersAsTheWriterDoes) {
  // Pairs of the JSON text of an id and the string expected from it; a string loses its quotes,
  // and a number keeps its printed form.
  const std::pair<const char*, const char*> cases[] = {{"12", "12"}, {"1.5", "1.5"}, {"-3", "-3"}, {"\"x\"", "x"}};
  for (auto [in, out] : cases) {
    auto r = from_text<Item>(std::string(R"({"id":)") + in + "}");
    ASSERT_TRUE(r.ok()) << in;
    EXPECT_EQ(r->id, out);
  }
}

}  // namespace
}  // namespace hv::json
