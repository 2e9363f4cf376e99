// The values this build writes and asks for on Linux x86-64.
#include "platform/target.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace hv::platform {
namespace {

TEST(TargetPlatformTest, LinuxValues) {
  struct Case {
    const char* what;
    std::string_view actual, expected;
  } cases[] = {
      {"path-list separator", TARGET.path_list_separator, ":"},
      {"Java runtime key", TARGET.java_runtime_key, "linux-x86-64"},
      {"update operating system", TARGET.update_os, "linux"},
      {"update architecture", TARGET.update_arch, "x64"},
      {"Java executable name", TARGET.java_executable_name, "java"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

}  // namespace
}  // namespace hv::platform
