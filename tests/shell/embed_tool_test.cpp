// The build-time generator of the page table, run as the build runs it.
#include <gtest/gtest.h>

#include "child_process.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

// Runs the halvane_embed program on small page folders and inspects its exit code and the table it
// writes. The helper starts the tool as a child, waits up to 30 seconds and returns both results,
// with -1 when no exit code came and an empty string when there is no output file. One test
// searches the generated text for exact entries; the other checks only the code.
struct Run {
  int code;
  std::string output;
};

Run embed(const std::filesystem::path& root, const std::filesystem::path& out, const std::filesystem::path& hashes) {
  test::Child c({(std::filesystem::path(HALVANE_BINARY_DIR) / "halvane_embed").string(), "--root", root.string(),
                 "--out", out.string(), "--hashes", hashes.string(), "--icon", (root / "brand/mark.png").string()},
                {}, out.string() + ".err");
  auto code = c.wait_exit(30s);
  std::error_code ec;
  return {code.value_or(-1), std::filesystem::exists(out, ec) ? test::read_file(out) : ""};
}

TEST(EmbedToolTest, TableHoldsEveryFileButTheHashList) {
  test::TempDir dir;
  auto root = dir.path() / "dist";
  test::write_file(root / "index.html", "<!doctype html>");
  std::filesystem::create_directories(root / "assets");
  test::write_file(root / "assets/app-1a2b.js", std::string(5000, 'x'));
  test::write_file(root / "csp-theme-hash.txt", "'sha256-AbC+/9=='\n\nsha384-xyz\n");
  auto r = embed(root, dir.path() / "gen/table.cpp", root / "csp-theme-hash.txt");
  ASSERT_EQ(r.code, 0) << test::read_file(dir.path() / "gen/table.cpp.err");
  // Entries follow path order, so the asset is f0 and the index f1. The last number is the size in
  // bytes: 5000 here, 15 for the doctype line.
  EXPECT_NE(r.output.find("{\"/assets/app-1a2b.js\", {f0, sizeof(f0) - 1}, 5000}"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("{\"/index.html\", {f1, sizeof(f1) - 1}, 15}"), std::string::npos);
  EXPECT_EQ(r.output.find("csp-theme-hash"), std::string::npos);
  // The quotes and the blank line are dropped, so three lines give two hashes.
  EXPECT_NE(r.output.find("\"sha256-AbC+/9==\",\n    \"sha384-xyz\","), std::string::npos);
  EXPECT_NE(r.output.find("kScriptHashCount = 2;"), std::string::npos);
  EXPECT_NE(r.output.find("kFileCount = 2;"), std::string::npos);
}

TEST(EmbedToolTest, RefusesAPageWithoutIndexOrWithABadHash) {
  test::TempDir dir;
  auto root = dir.path() / "dist";
  test::write_file(root / "other.html", "x");
  // The absent hash list is not the reason for the 1, as the last check below shows; the missing
  // index.html is.
  EXPECT_EQ(embed(root, dir.path() / "a.cpp", root / "none.txt").code, 1);

  test::write_file(root / "index.html", "x");
  test::write_file(root / "hashes.txt", "sha256-ok=\n'unsafe-inline'\n");
  EXPECT_EQ(embed(root, dir.path() / "b.cpp", root / "hashes.txt").code, 1);
  EXPECT_EQ(embed(root, dir.path() / "c.cpp", root / "missing.txt").code, 0);  // no hash list: none
}

}  // namespace
}  // namespace hv::shell
