// Names that an address cannot carry as they are (a space, "#", "%", letters beyond ASCII) reach
// the server percent-encoded, so a listed "%20" is three characters of a file name; everything
// else, the base address included, is sent as listed. Absolute addresses keep their own escapes.
#include "pipeline/address.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "core/logging/capture.hpp"
#include "download_server.hpp"
#include "pipeline/file_downloader.hpp"
#include "pipeline/java_download.hpp"
#include "pipeline/plan.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileAddressTest, ListedPathsAreEncodedOnlyWhereAnAddressNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"packs/My Pack.zip", "packs/My%20Pack.zip"},
      {"mods/#1.jar", "mods/%231.jar"},
      {"packs/Old%20Pack.zip", "packs/Old%2520Pack.zip"},
      {"packs/100% Pack.zip", "packs/100%25%20Pack.zip"},
      {"%", "%25"},
      {"a%%b%2", "a%25%25b%252"},
      {"config/\xD0\xBA\xD1\x82.txt", "config/%D0%BA%D1%82.txt"},
      {"config/a\xC2\xA0" "b.txt", "config/a%C2%A0b.txt"},
      {"mods/a+b&c=d;e,f.jar", "mods/a+b&c=d;e,f.jar"},
      {"mods/[1.21] it's.jar", "mods/[1.21]%20it's.jar"},
      {"a?b\tc\x7F" "d", "a%3Fb%09c%7Fd"},
      {"plain/path-1_2.~x", "plain/path-1_2.~x"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(encode_address_path(path), encoded) << path;
  // The base is the service's and stays exactly as given, even where it could not be sent.
  EXPECT_EQ(file_address("http://h/my files/", "a b"), "http://h/my files/a%20b");
  EXPECT_EQ(file_address("http://h/srv", "mods/a.jar"), "http://h/srvmods/a.jar");
}

TEST(FileAddressTest, AbsoluteAddressesKeepTheirHostAndQuery) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/java/lib/My Lib.so", "http://h/java/lib/My%20Lib.so"},
      {"http://h/java/a#b.dat", "http://h/java/a%23b.dat"},
      {"http://h/java/a%20b", "http://h/java/a%20b"},
      {"https://h/x?sig=a b&t=1#frag", "https://h/x?sig=a%20b&t=1#frag"},
      {"http://h:8080/\xD0\xB6", "http://h:8080/%D0%B6"},
      {"http://\xD1\x85.example/a b", "http://\xD1\x85.example/a%20b"},
      {"http://h", "http://h"},
      {"h/a b", "h/a%20b"},
      {"", ""},
  };
  for (const auto& [url, sendable] : cases) EXPECT_EQ(sendable_address(url), sendable) << url;
}

// A file server that answers by the decoded path and records each raw request target.
class TargetRecorder {
 public:
  TargetRecorder() {
    http_.server().set_keep_alive_timeout(1);
    http_.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu_);
      targets_.insert(req.target);
      auto it = bodies_.find(req.path);
      if (it == bodies_.end()) return void(res.status = 404);
      res.set_content(it->second, "application/octet-stream");
    });
  }
  void serve(const std::string& decoded_path, std::string body) { bodies_[decoded_path] = std::move(body); }
  void start() { http_.start(); }
  std::string url(const std::string& path) const { return http_.url(path); }
  std::set<std::string> targets() const {
    std::lock_guard lk(mu_);
    return targets_;
  }

 private:
  test::LocalHttpServer http_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> bodies_;
  std::set<std::string> targets_;
};

TEST(FileAddressTest, ListedNamesArriveUnderTheirEncodedTargets) {
  struct Case {
    std::string path;    // as the file list gives it, and as it lands on disk
    std::string served;  // the path the server decodes from the target
    std::string target;  // the request target the server must see
  };
  const Case cases[] = {
      {"packs/My Pack.zip", "packs/My Pack.zip", "packs/My%20Pack.zip"},
      {"mods/#1.jar", "mods/#1.jar", "mods/%231.jar"},
      {"packs/Old%20Pack.zip", "packs/Old%20Pack.zip", "packs/Old%2520Pack.zip"},
      {"packs/Old Pack.zip", "packs/Old Pack.zip", "packs/Old%20Pack.zip"},
      {"packs/100% Pack.zip", "packs/100% Pack.zip", "packs/100%25%20Pack.zip"},
      {"config/\xD0\xBA\xD1\x82.txt", "config/\xD0\xBA\xD1\x82.txt", "config/%D0%BA%D1%82.txt"},
      {"config/a\xC2\xA0" "b.txt", "config/a\xC2\xA0" "b.txt", "config/a%C2%A0b.txt"},
      {"mods/a+b.jar", "mods/a+b.jar", "mods/a+b.jar"},
      {"mods/x&y.jar", "mods/x&y.jar", "mods/x&y.jar"},
      {"mods/[1.21] pack.jar", "mods/[1.21] pack.jar", "mods/[1.21]%20pack.jar"},
      {"mods/it's.jar", "mods/it's.jar", "mods/it's.jar"},
  };
  TargetRecorder server;
  std::vector<FileInfo> files;
  std::set<std::string> expected;
  for (const auto& c : cases) {
    std::string body = "body of " + c.path;
    server.serve("/files/" + c.served, body);
    files.push_back(FileInfo{c.path, body.size(), test::md5_hex(body)});
    expected.insert("/files/" + c.target);
  }
  // Java runtime entries whose absolute addresses name a file with a space, unescaped and
  // escaped by the service.
  server.serve("/java/lib/My Lib.so", "java lib");
  expected.insert("/java/lib/My%20Lib.so");
  server.serve("/java/lib/Its Lib.so", "its lib");
  expected.insert("/java/lib/Its%20Lib.so");
  server.start();

  test::TempDir dir;
  log::Capture logs;
  DownloadContext context;
  context.download_dir = dir.path();
  context.rules = LegacyRules{};
  auto plan = build_download_plan(context, files, server.url("/files/"));
  ASSERT_EQ(plan.tasks.size(), std::size(cases));
  auto java = java_entry_to_task(dir.path() / "java",
                                 JavaManifestEntry{"lib/My Lib.so", server.url("/java/lib/My Lib.so"), 8, std::nullopt});
  ASSERT_TRUE(java);
  plan.tasks.push_back(*java);
  auto escaped = java_entry_to_task(
      dir.path() / "java", JavaManifestEntry{"lib/Its Lib.so", server.url("/java/lib/Its%20Lib.so"), 7, std::nullopt});
  ASSERT_TRUE(escaped);
  plan.tasks.push_back(*escaped);

  Runtime rt;
  RecordingSink sink;
  DownloaderTuning tuning;
  tuning.retry_base_delay = 1ms;
  auto done = download_all(rt, sink, plan.tasks, "download_progress", tuning);
  ASSERT_TRUE(done.ok()) << done.error();
  for (const auto& c : cases) EXPECT_EQ(test::read_file(dir.path() / c.path), "body of " + c.path) << c.path;
  EXPECT_EQ(test::read_file(dir.path() / "java" / "lib" / "My Lib.so"), "java lib");
  EXPECT_EQ(test::read_file(dir.path() / "java" / "lib" / "Its Lib.so"), "its lib");
  EXPECT_EQ(server.targets(), expected);
  EXPECT_FALSE(logs.find("file_downloader: retry"));
}

}  // namespace
}  // namespace hv
