// The file list's two readers: the fast one takes the usual forms, and on every text the answer
// of read_text (fast first, strict after) is the strict reader's answer, refusals word for word.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/plan.hpp"

namespace hv {
namespace {

using Fast = json::FastReader<FilesListResponse>;

struct Case {
  const char* text;
  // False says that the fast reader hands the text over, not that the text is refused. Whether the
  // strict reader then accepts it is not recorded here, so a new row needs its flag chosen by the
  // fast reader's behaviour alone.
  bool fast;  // the fast reader reads it itself
};

// Accepted texts the fast reader must take, then texts that it leaves to the strict reader,
// accepted or refused.
const Case kCases[] = {
    {R"({"base_url":"http://h/","files":[]})", true},
    {R"({"base_url":"http://h/","files":[{"path":"a/b.jar","size":12,"hash":"0cc175b9c0f1b6a831c399e269772661"}]})", true},
    {R"({"files":[{"size":0,"path":"x","hash":null}],"base_url":""})", true},
    {R"({"base_url":"u","files":[{"path":"a","size":18446744073709551615}]})", true},
    {R"({"base_url":"u","files":[{"path":"a","size":-0}]})", true},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"x":[1,{"y":2,"y":3}],"x":null}],"extra":{"base_url":5}})", true},
    {R"( ["u",[["a",1],["b",2,null],["c",3,"h"]]] )", true},
    {R"({"base_url":"\u0068\/t\u00e9\ud83d\ude00","files":[{"path":"\u0000\\","size":1,"hash":"\u0041"}]})", true},
    {"{\"base_url\":\"\xd0\xb8\",\"files\":[{\"path\":\"\xd0\xbc\xd0\xbe\xd0\xb4\",\"size\":1}]}", true},
    {"\xEF\xBB\xBF{\"base_url\":\"u\",\"files\":[]}", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":1e400}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":18446744073709551616}]})", true},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":[-1.5e-7,0,true,false,"\"\b\f\n\r\t"]}]})", true},
    {R"({"base_url":"u","base_url":"v","files":[]})", false},
    {R"({"base_url":"u","files":[],"files":[]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"path":"b"}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"hash":"h","hash":null}]})", false},
    {R"({"base_url":"u"})", false},
    {R"({"files":[]})", false},
    {R"({"base_url":"u","files":[{"path":"a"}]})", false},
    {R"({"base_url":"u","files":[{"size":1}]})", false},
    {R"({"base_url":5,"files":[]})", false},
    {R"({"base_url":null,"files":[]})", false},
    {R"({"base_url":"u","files":null})", false},
    {R"({"base_url":"u","files":{}})", false},
    {R"({"base_url":"u","files":[5]})", false},
    {R"({"base_url":"u","files":[{"path":1,"size":1}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":-1}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1.0}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1e2}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":"1"}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":null}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"hash":5}]})", false},
    {R"({"base_url":"u","files":[["a"]]})", false},
    {R"({"base_url":"u","files":[["a",1,"h",4]]})", false},
    {R"(["u"])", false},
    {R"(["u",[],1])", false},
    {R"("u")", false},
    {"5", false},
    {"", false},
    {R"({"base_url":"u","files":[]} x)", false},
    {R"({"base_url":"u","files":[],})", false},
    {R"({"base_url":"\ud800","files":[]})", false},
    {"{\"base_url\":\"\xed\xa0\x80\",\"files\":[]}", false},
    {"{\"base_url\":\"a\x01\",\"files\":[]}", false},
    {R"({"base_url":"u","files":[{"path":"a","size":01}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":01}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":1.}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":tru}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1,"z":"\x"}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":18446744073709551616}]})", false},
    {R"({"base_url":"u","files":[{"path":"a","size":1}],"z":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})", true},
    {"{\"base_url\":\"\xc0\xaf\",\"files\":[]}", false},
    {"{\"base_url\":\"\xf4\x90\x80\x80\",\"files\":[]}", false},
    {"{\"base_url\":\"\xe2\x82\",\"files\":[]}", false},
};

// Folds both outcomes into one string, so a single comparison covers the values read as well as
// the exact wording of a refusal. The two kinds cannot be confused, because no JSON text starts
// with "refused".
std::string written(const Result<FilesListResponse, std::string>& r) {
  return r ? json::dump_compact(json::to_json(*r)) : "refused: " + r.error();
}

// The strict reader's result is the reference for both checks: the fast reader must equal it when
// it takes a text, and `read_text` must equal it on every row, including those the fast reader
// leaves.
TEST(FilesListReader, AgreesWithTheStrictReader) {
  for (const auto& c : kCases) {
    std::string_view text = c.text;
    auto strict = json::from_text<FilesListResponse>(text);
    auto fast = Fast::read(text);
    // A wrong flag does not stop the loop, so one run reports all the rows whose route has
    // changed.
    EXPECT_EQ(fast.has_value(), c.fast) << text;
    if (fast) {
      // A text taken by the fast reader but refused by the strict one is the worst disagreement,
      // since `read_text` would then accept it. The test ends at that row.
      ASSERT_TRUE(strict.ok()) << text << "\n" << strict.error();
      EXPECT_EQ(json::dump_compact(json::to_json(*fast)), written(strict)) << text;
    }
    EXPECT_EQ(written(json::read_text<FilesListResponse>(text)), written(strict)) << text;
  }
}

// Values nested up to the strict reader's limit are the fast reader's too; one level more is left
// to the strict reader, which refuses it.
TEST(FilesListReader, NestingStopsAtTheStrictReadersLimit) {
  const std::string entry = R"({"path":"a","size":1})";
  // Gives that many arrays, one inside the other and the innermost empty: `deep(2)` is `[[]]`.
  auto deep = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Hides the outer `Case` within this test. It owns its texts as strings because they are put
  // together at run time.
  struct Case {
    std::string name;
    std::string text;
    bool read;
  };
  // Each pair sits on both sides of the limit. Beside the list, one level is already open, so 1 +
  // 127 = 128 passes and 1 + 128 = 129 does not. In an entry three are open, so 3 + 125 = 128
  // passes and 3 + 126 = 129 does not. The last row is deep enough to endanger the stack of a
  // reader that recursed without a limit.
  const Case cases[] = {
      // The list object is level 1: a value of its own starts at level 2.
      {"beside the list, 128", R"({"base_url":"u","files":[)" + entry + R"(],"z":)" + deep(127) + "}", true},
      {"beside the list, 129", R"({"base_url":"u","files":[)" + entry + R"(],"z":)" + deep(128) + "}", false},
      // The list, the files and the entry: a value in an entry starts at level 4.
      {"in an entry, 128", R"({"base_url":"u","files":[{"path":"a","size":1,"z":)" + deep(125) + "}]}", true},
      {"in an entry, 129", R"({"base_url":"u","files":[{"path":"a","size":1,"z":)" + deep(126) + "}]}", false},
      {"200 000 levels", R"({"base_url":"u","files":[)" + entry + R"(],"z":)" + deep(200000) + "}", false},
  };
  for (const auto& c : cases) {
    auto strict = json::from_text<FilesListResponse>(c.text);
    // One flag serves both readers here, unlike in the table above: at these depths, what the fast
    // reader leaves is also what the strict one refuses.
    EXPECT_EQ(Fast::read(c.text).has_value(), c.read) << c.name;
    EXPECT_EQ(strict.ok(), c.read) << c.name;
    if (!c.read) {
      // The wording is checked so that a refusal for some other reason, such as a slip in the
      // assembled text, does not pass for the depth limit.
      EXPECT_NE(strict.error().find("nesting deeper than 128 levels"), std::string::npos) << c.name << ": " << strict.error();
    }
    EXPECT_EQ(written(json::read_text<FilesListResponse>(c.text)), written(strict)) << c.name;
  }
}

TEST(FilesListReader, ReadsALargeList) {
  std::string text = R"({"base_url":"http://h/","files":[)";
  for (int i = 0; i < 5000; ++i) {
    // The comma goes before every entry but the first, as a trailing one would make the text
    // invalid JSON.
    if (i) text += ',';
    // Path and size both follow from the index, so a lost or shifted entry shows. Entry 2 is
    // `d/f2.bin` with size 14.
    text += R"({"path":"d/f)" + std::to_string(i) + R"(.bin","size":)" + std::to_string(i * 7) +
            R"(,"hash":"0cc175b9c0f1b6a831c399e269772661"})";
  }
  text += "]}";
  auto fast = Fast::read(text);
  auto strict = json::from_text<FilesListResponse>(text);
  // Both results are dereferenced below, so the test must end here if either reader gave nothing.
  ASSERT_TRUE(fast && strict.ok());
  ASSERT_EQ(fast->files.size(), 5000u);
  // The last entry is checked against known values, 4999 * 7 = 34993 for the size. Comparing the
  // readers with each other would miss a mistake that both of them make.
  EXPECT_EQ(fast->files[4999].path, "d/f4999.bin");
  EXPECT_EQ(fast->files[4999].size, 4999u * 7);
  EXPECT_EQ(json::to_json(*fast), json::to_json(*strict));
}

}  // namespace
}  // namespace hv
