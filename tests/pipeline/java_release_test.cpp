// The Java step's release check when the local release is no file, when the service's address
// redirects, and when the runtime list names one file twice.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include "core/logging/capture.hpp"
#include "download_server.hpp"
#include "pipeline/java_download.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::Answer;

// The size 3 is the length of the body "new" in the first test. The redirect tests serve 15 bytes
// for the same task and still expect a comparison, so the check must not depend on this size.
std::vector<DownloadTask> release_task(const fs::path& java_dir, const std::string& url) {
  return {DownloadTask{3, "java/release", url, java_dir / "release", std::nullopt}};
}

TEST(JavaReleaseCheckTest, ReleaseThatIsNoReadableFileIsNotVerified) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each receives
    // the path where the release belongs and puts something else there.
    void (*make)(const fs::path& release);
  };
  // "gone" is not created, so that link dangles. The pipe has no writer, and opening it for
  // reading in the usual blocking way would hang the test, so the check has to look at the file's
  // type before it opens it.
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inner"); }},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); }},
      {"a link to a folder", [](const fs::path& p) {
         fs::create_directories(p.parent_path() / "dir");
         fs::create_directory_symlink(p.parent_path() / "dir", p);
       }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  // One server serves all the cases, so the request count after the loop covers them together. Its
  // answer is a usable release, which means a check that did ask would get something to compare.
  test::DownloadServer http;
  http.set("/release", Answer{200, "new"});
  HttpClient client(java_client_options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    log::Capture logs;
    // Stands for the rest of the runtime. If it still reads "keep" afterwards, the check has not
    // cleared the folder.
    test::write_file(dir.path() / "bin" / "java", "keep");
    c.make(dir.path() / "release");
    EXPECT_NO_THROW(verify_java_release(client, dir.path(), release_task(dir.path(), http.url("/release"))));
    EXPECT_TRUE(logs.events().empty());
    EXPECT_EQ(test::read_file(dir.path() / "bin" / "java"), "keep");
  }
  EXPECT_EQ(http.requests("/release"), 0u);  // nothing to compare, nothing asked
}

TEST(JavaReleaseCheckTest, RedirectsAreFollowedToWebAddressesWithinTheLimit) {
  test::LocalHttpServer http;
  // An idle connection is dropped after one second, so a client that keeps its connection open
  // does not occupy a server thread for long.
  http.server().set_keep_alive_timeout(1);
  // The good path takes two hops with different codes, 301 and then 307, before it reaches the
  // content, so following a single redirect is not enough.
  http.server().Get("/moved/release", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/again/release", 301);
  });
  http.server().Get("/again/release", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/jre/release", 307);
  });
  http.server().Get("/jre/release", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("JAVA_VERSION=22", "text/plain");
  });
  // Leads out of the web to a local file. Were it followed, the contents of that file would be
  // compared as if they were the service's release.
  http.server().Get("/local", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname", 302);
  });
  // Redirects to itself without end, so the client's limit on redirects is what ends the request.
  http.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  http.start();
  HttpClient client(java_client_options());

  struct Case {
    std::string path;
    const char* warning;  // none: the release was compared
    // True when the release file must be gone after the check, which is how the removal of the old
    // runtime is seen here.
    bool emptied;
  };
  // The first message says that the Java version changed and the runtime is being reinstalled. The
  // other says that the release did not download and the version check is skipped, which must
  // leave the local file in place.
  const Case cases[] = {
      {"/moved/release", "java_download: версия Java изменилась, переустанавливаю среду выполнения", true},
      {"/local", "java_download: release не скачался, пропускаю проверку версии", false},
      {"/loop", "java_download: release не скачался, пропускаю проверку версии", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::TempDir dir;
    log::Capture logs;
    test::write_file(dir.path() / "release", "JAVA_VERSION=21");
    verify_java_release(client, dir.path(), release_task(dir.path(), http.url(c.path)));
    EXPECT_TRUE(logs.find(c.warning));
    EXPECT_FALSE(logs.find("java_download: release недоступен, пропускаю проверку версии"));
    EXPECT_EQ(fs::exists(dir.path() / "release"), !c.emptied);
  }

  // The same release behind the redirects: nothing is removed.
  test::TempDir dir;
  // Here the local text equals the served one, so the redirects alone must not count as a change
  // of version.
  log::Capture logs;
  test::write_file(dir.path() / "release", "JAVA_VERSION=22");
  verify_java_release(client, dir.path(), release_task(dir.path(), http.url("/moved/release")));
  EXPECT_TRUE(logs.events().empty());
  EXPECT_TRUE(fs::exists(dir.path() / "release"));
}

TEST(JavaReleaseCheckTest, ReleaseAddressWithASpaceIsCompared) {
  test::DownloadServer http;  // answers by the decoded path
  http.set("/runtime files/release", Answer{200, "JAVA_VERSION=22"});
  test::TempDir dir;
  log::Capture logs;
  test::write_file(dir.path() / "release", "JAVA_VERSION=21");
  // The task comes from `collect_java_tasks`, so the address passes through the same step as a
  // real list entry with its space unescaped. The size 15 is the length of "JAVA_VERSION=22".
  auto tasks = collect_java_tasks(dir.path(), {{"release", http.url("/runtime files/release"), 15, std::nullopt}});
  HttpClient client(java_client_options());
  verify_java_release(client, dir.path(), tasks);
  // The change is noticed only if the body really arrived, so this line proves that the space
  // survived the trip.
  EXPECT_TRUE(logs.find("java_download: версия Java изменилась, переустанавливаю среду выполнения"));
  EXPECT_EQ(http.requests("/runtime files/release"), 1u);
}

// A release file is a few hundred bytes: a longer answer, or one that does not end, is not read
// whole to be compared, and the runtime is left as it is.
TEST(JavaReleaseCheckTest, ReleaseAnswerPastItsSmallLimitIsNotVerified) {
  struct Case {
    const char* name;
    size_t length;  // 0: chunked and endless
  };
  // 65 KiB is 66560 bytes, just 1024 over the limit, and arrives whole. The second answer declares
  // its length in advance, while the third gives no length, so its size can be found only by
  // counting what arrives.
  const Case cases[] = {{"65 KiB", 65u << 10}, {"announced 1 GiB", 1u << 30}, {"endless", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written on the server's thread and read by the test, hence atomic. It is declared before the
    // server so that it outlives the handlers that refer to it.
    std::atomic<size_t> sent{0};
    test::LocalHttpServer http;
    http.server().Get("/release", [&](const httplib::Request&, httplib::Response& res) {
      if (c.length == 0) {
        // Ends only when the client stops reading, or at the test's own bound.
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
          static const std::string block(1 << 16, 'J');
          // 256 MiB is 4096 blocks of 64 KiB. It keeps the test finite even if the client goes on
          // reading.
          if (offset >= (256u << 20)) return false;
          if (!sink.write(block.data(), block.size())) return false;
          sent += block.size();
          return true;
        });
      } else if (c.length > (1u << 20)) {
        res.set_content_provider(c.length, "text/plain", [&](size_t, size_t, httplib::DataSink& sink) {
          static const std::string block(1 << 16, 'J');
          if (!sink.write(block.data(), block.size())) return false;
          sent += block.size();
          return true;
        });
      } else {
        res.set_content(std::string(c.length, 'J'), "text/plain");
      }
    });
    http.start();
    test::TempDir dir;
    log::Capture logs;
    test::write_file(dir.path() / "release", "JAVA_VERSION=21");
    test::write_file(dir.path() / "bin" / "java", "keep");
    HttpClient client(java_client_options());
    verify_java_release(client, dir.path(), release_task(dir.path(), http.url("/release")));
    auto line = logs.find("java_download: не удалось прочитать release, пропускаю проверку версии");
    // The line is dereferenced next, so a missing one must end the test here.
    ASSERT_TRUE(line);
    EXPECT_EQ(log::field(*line, "err"), "the answer is longer than 65536 bytes");
    EXPECT_FALSE(logs.find("java_download: версия Java изменилась, переустанавливаю среду выполнения"));
    EXPECT_EQ(test::read_file(dir.path() / "bin" / "java"), "keep");
    // Stopping the server first lets the handlers finish, so the count no longer grows when it is
    // read.
    http.stop();
    // The bound is far above 64 KiB because socket buffers take in blocks before the server
    // notices that the client has left. It is still far below the 256 MiB or 1 GiB of a full read.
    // The 65 KiB answer is not counted and leaves zero.
    EXPECT_LT(sent.load(), size_t{16} << 20);
  }
}

TEST(JavaTasksTest, FileNamedTwiceIsTakenOnceFirstEntryWins) {
  log::Capture logs;
  // Each address and size differs, so the result shows which entry was kept. "BIN/Java" differs
  // from the first path only in case and counts as the same file.
  std::vector<JavaManifestEntry> entries = {{"bin/java", "http://h/first", 5, std::nullopt},
                                            {"lib/a.so", "http://h/a", 1, std::nullopt},
                                            {"bin/java", "http://h/second", 6, std::nullopt},
                                            {"BIN/Java", "http://h/third", 7, std::nullopt},
                                            {"../bin/java", "http://h/unsafe", 1, std::nullopt}};
  auto tasks = collect_java_tasks("/g/java", entries);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].path, "java/bin/java");
  EXPECT_EQ(tasks[0].url, "http://h/first");
  EXPECT_EQ(tasks[0].size, 5u);
  EXPECT_EQ(tasks[1].path, "java/lib/a.so");
  std::vector<std::string> skipped;
  for (const auto& e : logs.events())
    if (e.message == "java_download: duplicate path in manifest, skipped") skipped.push_back(*log::field(e, "path"));
  // Skipped paths are logged as the list spells them, in list order. The unsafe entry is absent
  // because it has a message of its own.
  EXPECT_EQ(skipped, (std::vector<std::string>{"bin/java", "BIN/Java"}));
  EXPECT_TRUE(logs.find("java_download: unsafe path in manifest, skipped"));
}

}  // namespace
}  // namespace hv
