/*
 * Checks that error texts come out as valid UTF-8 even when the process locale uses another
 * character set. Each case sets a locale through a LocaleGuard and then calls the conversion
 * functions or builds a LauncherError, so the guard has to be in place before the text is made.
 */
#include "core/error_text.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/app_data.hpp"
#include "core/error.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

// Starts with a space because it is streamed right after the locale's name.
constexpr const char* kMissing = " is not installed: run scripts/setup.sh";

// The system's words for an error come out in UTF-8 under any locale, in that locale's language.
TEST(ErrorTextTest, SystemErrorsAreUtf8UnderEveryLocale) {
  struct Case {
    const char* locale;
    int err;
    std::string text;
  };
  const Case cases[] = {
      {"ru_RU.KOI8-R", ENOSPC, "На устройстве не осталось свободного места"},
      {"ru_RU.KOI8-R", EISDIR, "Это каталог"},
      {"ru_RU.UTF-8", ENOSPC, "На устройстве не осталось свободного места"},
      {"C", ENOSPC, "No space left on device"},
      {"C.UTF-8", EISDIR, "Is a directory"},
  };
  for (const auto& c : cases) {
    test::LocaleGuard locale(c.locale);
    // Without the locale the texts would be in another language or encoding, so the test stops
    // here and names what to install.
    ASSERT_TRUE(locale.installed()) << c.locale << kMissing;
    EXPECT_EQ(system_error_text(c.err), c.text) << c.locale;
    // The same number goes through both standard categories, since either may be carried by a
    // std::error_code.
    EXPECT_EQ(error_text(std::error_code(c.err, std::generic_category())), c.text) << c.locale;
    EXPECT_EQ(error_text(std::error_code(c.err, std::system_category())), c.text) << c.locale;
  }
}

// Texts that reach the page and the log carry the UTF-8 form.
TEST(ErrorTextTest, MessagesBuiltFromSystemErrorsAreUtf8) {
  test::LocaleGuard locale("ru_RU.KOI8-R");
  ASSERT_TRUE(locale.installed()) << "ru_RU.KOI8-R" << kMissing;
  auto io = LauncherError::io(std::error_code(ENOSPC, std::generic_category()), "config.json");
  EXPECT_TRUE(is_valid_utf8(io.display())) << io.display();
  EXPECT_TRUE(is_valid_utf8(io.diagnostic())) << io.diagnostic();
  // Valid UTF-8 alone would also hold for a text whose letters had become "?", so the words
  // themselves are looked for.
  EXPECT_NE(io.diagnostic().find("На устройстве не осталось свободного места"), std::string::npos) << io.diagnostic();
}

TEST(ErrorTextTest, LibraryTextsInTheLocalesCharacterSetBecomeUtf8) {
  {
    test::LocaleGuard locale("ru_RU.KOI8-R");
    ASSERT_TRUE(locale.installed()) << "ru_RU.KOI8-R" << kMissing;
    // "Нет связи" in KOI8-R.
    EXPECT_EQ(locale_text_to_utf8("Failed: \xEE\xC5\xD4 \xD3\xD7\xD1\xDA\xC9"), "Failed: Нет связи");
    EXPECT_EQ(locale_text_to_utf8("Failed: Нет связи"), "Failed: Нет связи");  // UTF-8 already
  }
  // Made after the inner block has ended, so the two guards do not overlap.
  test::LocaleGuard locale("C");
  // The byte FF has no meaning in this locale and is not valid UTF-8, so a "?" takes its place and
  // the rest stays.
  EXPECT_EQ(locale_text_to_utf8("bad \xFF byte"), "bad ? byte");
}

}  // namespace
}  // namespace hv
