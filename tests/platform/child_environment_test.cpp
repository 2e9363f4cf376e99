#include "platform/posix/child_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace hv::platform::posix {
namespace {

// Installed by scripts/setup.sh.
constexpr const char* kMissingLocales = "ru_RU.KOI8-R and ru_RU.UTF-8 are not installed: run scripts/setup.sh";

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ChildEnvironmentTest, OnlyACharacterSetThatIsNotUtf8IsChanged) {
  ASSERT_TRUE(is_utf8_locale("ru_RU.UTF-8") && !is_utf8_locale("ru_RU.KOI8-R")) << kMissingLocales;
  using Env = std::vector<std::string>;
  struct Case {
    Env in, out;
  };
  const Case cases[] = {
      // A UTF-8 locale of the user is left as it is, however it is given.
      {{"PATH=/bin", "LANG=C.UTF-8"}, {"PATH=/bin", "LANG=C.UTF-8"}},
      {{"LANG=C", "LC_CTYPE=ru_RU.UTF-8"}, {"LANG=C", "LC_CTYPE=ru_RU.UTF-8"}},
      {{"LANG=C", "LC_ALL=C.UTF-8"}, {"LANG=C", "LC_ALL=C.UTF-8"}},
      {{"LC_ALL=", "LANG=ru_RU.utf8", "LC_MESSAGES=C"}, {"LC_ALL=", "LANG=ru_RU.utf8", "LC_MESSAGES=C"}},
      // No locale at all, or the C locale: C.UTF-8 for the character set only.
      {{"PATH=/bin"}, {"PATH=/bin", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=C", "LC_TIME=C"}, {"LANG=C", "LC_TIME=C", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=POSIX", "LC_CTYPE=POSIX"}, {"LANG=POSIX", "LC_CTYPE=C.UTF-8"}},
      // LC_ALL overrode everything: it becomes LANG, so the other categories keep its value.
      {{"LC_ALL=C", "LANG=ru_RU.UTF-8", "LC_MESSAGES=ru_RU.UTF-8", "HOME=/h"}, {"HOME=/h", "LANG=C", "LC_CTYPE=C.UTF-8"}},
      // An 8-bit locale of a language: the same language in UTF-8.
      {{"LANG=ru_RU.KOI8-R"}, {"LANG=ru_RU.KOI8-R", "LC_CTYPE=ru_RU.UTF-8"}},
      {{"LC_ALL=ru_RU.KOI8-R"}, {"LANG=ru_RU.KOI8-R", "LC_CTYPE=ru_RU.UTF-8"}},
      // A locale that is not installed gives the child C: C.UTF-8 instead, as for a language
      // whose UTF-8 form is not installed either.
      {{"LANG=xx_YY.UTF-8"}, {"LANG=xx_YY.UTF-8", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=de_DE.ISO-8859-1@euro"}, {"LANG=de_DE.ISO-8859-1@euro", "LC_CTYPE=C.UTF-8"}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& e : c.in) label += e + " ";
    EXPECT_EQ(sorted(child_environment(c.in)), sorted(c.out)) << label;
  }
}

}  // namespace
}  // namespace hv::platform::posix
