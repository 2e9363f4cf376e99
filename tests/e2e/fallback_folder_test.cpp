// Without any usable base folder the command tool keeps its files in .config/Halvane below the
// folder it was started in, named absolutely: the default game folder it reports and its log
// files are the same place whatever folder the game later runs from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "processes.hpp"
#include "support/env.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;

TEST(FallbackFolderTest, TheRelativeFallbackIsNamedFromTheStartFolder) {
  test::TempDir start, home;
  const std::string tool = (binary_dir() / "halvane-invoke").string();
  Child invoke({"sh", "-c", "cd \"$0\" && exec \"$1\"", start.path().string(), tool},
               {{"APPDATA", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}, {"NO_COLOR", "1"}, {"HALVANE_NO_INSTALL", "1"}},
               home.path() / "invoke.txt", true);
  ASSERT_TRUE(invoke.write("{\"id\":1,\"cmd\":\"load_config\",\"args\":{}}\n"));
  auto line = invoke.read_line(20s);
  ASSERT_TRUE(line) << test::read_file(home.path() / "invoke.txt");
  auto answer = nlohmann::json::parse(*line, nullptr, false);
  const fs::path folder = start.path() / ".config" / "Halvane";
  ASSERT_TRUE(answer.contains("ok")) << *line;
  EXPECT_EQ(answer["ok"]["gamePath"], folder.string());
  invoke.close_stdin();
  EXPECT_EQ(invoke.wait_exit(10s), 0);
  bool logged = false;
  std::error_code ec;
  for (fs::directory_iterator it(folder / "logs", ec), end; !ec && it != end; it.increment(ec))
    logged |= it->path().filename().string().rfind("launcher.log.", 0) == 0;
  EXPECT_TRUE(logged) << "no log file in " << folder / "logs";
}

}  // namespace
}  // namespace hv::e2e
