// The graphics environment the launcher gives itself and its WebKit processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/gl_environment.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {

// Checks which settings are chosen for software-only GL, and how a list of settings is applied to
// the process environment. The choice is flattened to "NAME=value;" text, so names, values and
// order are compared as one string; the applied values are read back with getenv.
std::string joined(const std::vector<EnvSetting>& settings) {
  std::string out;
  for (const auto& s : settings) out += std::string(s.name) + "=" + std::string(s.value) + ";";
  return out;
}

TEST(GlEnvironmentTest, OnlySoftwareGlChangesTheEnvironment) {
  struct Case {
    bool software_only;
    std::string settings;
  } cases[] = {
      {false, ""},
      {true, "WEBKIT_DISABLE_DMABUF_RENDERER=1;"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(software_gl_environment(c.software_only)), c.settings) << c.software_only;
}

TEST(GlEnvironmentTest, SetsWhatIsUnsetAndKeepsTheUsersOwnChoice) {
  // Three starting states: absent, set, and set but empty. Only the absent one may take the new
  // value.
  test::EnvGuard unset("HALVANE_TEST_GL_UNSET", std::nullopt);
  test::EnvGuard chosen("HALVANE_TEST_GL_CHOSEN", "0");
  test::EnvGuard empty("HALVANE_TEST_GL_EMPTY", "");
  apply_environment({{"HALVANE_TEST_GL_UNSET", "1"}, {"HALVANE_TEST_GL_CHOSEN", "1"}, {"HALVANE_TEST_GL_EMPTY", "1"}});
  EXPECT_STREQ(std::getenv("HALVANE_TEST_GL_UNSET"), "1");
  EXPECT_STREQ(std::getenv("HALVANE_TEST_GL_CHOSEN"), "0");
  EXPECT_STREQ(std::getenv("HALVANE_TEST_GL_EMPTY"), "");  // set, even if empty: still the user's
}

}  // namespace
}  // namespace hv::shell
