// The strict reader's costs: nesting has a fixed limit and the work follows the size of the text,
// whatever its shape.
#include "core/json/strict_parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/json/record.hpp"

namespace hv::json {
namespace {

// `levels` containers, each opened by `open` and closed by `close`, around `inner`.
std::string nested(size_t levels, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (size_t i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(StrictParseTest, NestingPastTheLimitIsUnreadable) {
  const std::string too_deep = "parse error at line 1, column 129: nesting deeper than 128 levels";
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: read
  };
  // The object keys are a secret that no message may quote.
  const Case cases[] = {
      {"128 arrays", nested(128), ""},
      {"129 arrays", nested(129), too_deep},
      {"128 objects", nested(128, "{\"S3cr3t\":", "}", "0"), ""},
      {"129 objects", nested(129, "{\"S3cr3t\":", "}", "0"),
       "parse error at line 1, column 1281: nesting deeper than 128 levels"},
      {"128 mixed, on a later line", "[1,\n  " + nested(63, "{\"S3cr3t\":[", "]}", "{}") + "]", ""},
      {"129 mixed, on a later line", "[1,\n  " + nested(64, "{\"S3cr3t\":[", "]}", "0") + "]",
       "parse error at line 2, column 706: nesting deeper than 128 levels"},
      {"a deep one after a closed one", "[" + nested(127) + "," + nested(128) + "]",
       "parse error at line 1, column 384: nesting deeper than 128 levels"},
      {"brackets inside strings do not count", "[\"" + std::string(200, '[') + "\\\"[{\"," + nested(127) + "]", ""},
      {"the deep one past a line break", "{\"a\":\n\"\\\\\",\"b\":\n  " + nested(128) + "}",
       "parse error at line 3, column 130: nesting deeper than 128 levels"},
      {"100 000 levels", nested(100000), too_deep},
  };
  for (const auto& c : cases) {
    auto parsed = parse_strict(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error(), c.error) << c.name;
    }
  }
}

// Shapes that once cost time by the square of their size: 100 000 keys in one object, and
// 20 000 containers under one long key (each once copied the text of the keys above it). The
// reader is timed against the library's own reader of the same text in the same build (which
// follows the size of the text): a bound in seconds would judge slow builds, the sanitizers,
// differently, and the old costs were hundreds of times the library's.
template <typename Parse>
double best_of_three_seconds(Parse parse) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    parse();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

TEST(StrictParseTest, CostFollowsTheSizeOfTheText) {
  std::string wide = "{";
  for (int i = 0; i < 100000; ++i) wide += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += "\"key17\":0}";
  std::string under_long_key = "{\"" + std::string(1 << 20, 'k') + "\":[{\"a\":1,\"a\":2}";
  for (int i = 0; i < 20000; ++i) under_long_key += ",[]";
  under_long_key += "]}";

  auto w = parse_strict(wide);
  auto l = parse_strict(under_long_key);
  ASSERT_TRUE(w.ok() && l.ok());
  EXPECT_EQ(w->value.size(), 100000u);
  EXPECT_EQ(w->value["key17"], 17);
  EXPECT_EQ(w->duplicates.size(), 1u);
  EXPECT_EQ(l->duplicates.size(), 1u);

  for (const std::string* text : {&wide, &under_long_key}) {
    double ours = best_of_three_seconds([&] { (void)parse_strict(*text); });
    double library = best_of_three_seconds([&] { [[maybe_unused]] auto parsed = nlohmann::json::parse(*text); });
    EXPECT_LT(ours, 10 * library) << text->substr(0, 20);
  }
}

struct Pair {
  std::string first;
  std::string second;
};

}  // namespace

template <>
struct RecordTraits<Pair> {
  static constexpr std::string_view name = "Pair";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("first", &Pair::first), field("second", &Pair::second).or_empty());
    return f;
  }
};

namespace {

// A repeated field is found in small and in large objects (many unknown keys), at the top and
// nested, wherever the repeat stands.
TEST(StrictParseTest, RepeatedFieldsAreFoundInObjectsOfAnySize) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "\"x" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {R"({"first":"a","first":"b"})", false},
      {"{\"first\":\"a\"," + many + "\"first\":\"b\"}", false},
      {"{" + many + "\"first\":\"a\",\"first\":\"b\"}", false},
      {"{" + many + "\"first\":\"a\"," + many + "\"second\":\"b\"}", true},
      {"[{\"first\":\"a\"," + many + "\"first\":\"b\"}]", false},
      {"[{\"first\":\"a\",\"z\":{" + many + "\"first\":1,\"first\":2}}]", true},
  };
  for (const auto& c : cases) {
    auto single = from_text<Pair>(c.text);
    auto list = from_text<std::vector<Pair>>(c.text);
    const bool read = c.text[0] == '[' ? list.ok() : single.ok();
    EXPECT_EQ(read, c.read) << c.text;
    if (!c.read) {
      EXPECT_EQ(c.text[0] == '[' ? list.error() : single.error(), "duplicate field `first`") << c.text;
    }
  }
}

}  // namespace
}  // namespace hv::json
