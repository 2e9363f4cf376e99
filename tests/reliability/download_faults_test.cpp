// The downloader against a server that fails on a seeded plan over many files: connections
// closed at random points, bursts of refusals, bodies cut short or changed, stalls, and
// destinations that are folders. Every run ends either with every file correct or with the
// downloader's failure text for one file that could not be had; a wrong file never sits under
// a final name (what is there is the new file, the old one untouched, or nothing).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fault_plan.hpp"
#include "pipeline/file_downloader.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Fault;
using test::Step;

using test::PlannedFile;
using test::Planner;
using test::kReadTimeout;
using test::kStall;
using test::md5_hex;
using test::reason_of;

struct Scenario {
  const char* name;
  uint32_t seed;
  size_t files;
  size_t doomed;   // files that fail on all five attempts
  size_t blocked;  // files whose destination is a folder
  bool missing;    // one file the server does not have (404, not retried)
};

class DownloadFaultsTest : public ::testing::TestWithParam<Scenario> {
 protected:
  std::vector<PlannedFile> plan_files(const Scenario& sc) {
    Planner p(sc.seed);
    std::vector<PlannedFile> files;
    for (size_t i = 0; i < sc.files; ++i) {
      auto f = p.file(i);
      f.plan = p.faults(f, p.pick(5));  // 0 to 4 failed attempts: the fifth always gets through
      files.push_back(std::move(f));
    }
    for (size_t i = 0; i < sc.doomed; ++i) files[(i * 7 + 3) % files.size()].plan = p.faults(files[(i * 7 + 3) % files.size()], 5);
    for (size_t i = 0; i < sc.blocked; ++i) {
      auto& f = files[(i * 11 + 5) % files.size()];
      f.blocked = true;
      f.stale.reset();
    }
    return files;
  }

  void serve(const std::vector<PlannedFile>& files) {
    for (const auto& f : files)
      server.add("/" + f.path, test::ServedFile{f.body, f.chunked,
                                                f.etag_md5 ? std::optional<std::string>("\"" + *f.etag_md5 + "\"") : std::nullopt,
                                                f.plan});
  }

  void prepare_disk(const std::vector<PlannedFile>& files) {
    for (const auto& f : files) {
      if (f.stale) test::write_file(dir.path() / f.path, *f.stale);
      if (f.blocked) test::write_file(dir.path() / f.path / "keep", "inside a folder");
    }
  }

  std::vector<DownloadTask> tasks(const std::vector<PlannedFile>& files, bool missing) {
    std::vector<DownloadTask> out;
    for (const auto& f : files)
      out.push_back({f.listed_size, f.path, server.url("/" + f.path), dir.path() / f.path, f.listed_md5});
    if (missing) out.insert(out.begin() + out.size() / 2, DownloadTask{3, "mods/gone.jar", server.url("/mods/gone.jar"),
                                                                       dir.path() / "mods/gone.jar", std::nullopt});
    return out;
  }

  // Whatever the outcome: each final name holds the new file, the untouched old one, or nothing.
  void expect_no_wrong_file(const std::vector<PlannedFile>& files) {
    for (const auto& f : files) {
      const fs::path dest = dir.path() / f.path;
      if (f.blocked) {
        EXPECT_TRUE(fs::is_directory(dest)) << f.path;
        EXPECT_EQ(test::read_file(dest / "keep"), "inside a folder") << f.path;
      } else if (fs::exists(dest)) {
        ASSERT_TRUE(fs::is_regular_file(dest)) << f.path;
        std::string got = test::read_file(dest);
        if (got != f.body) {
          EXPECT_EQ(f.stale, got) << f.path << ": neither the new file nor the old one";
        }
      } else {
        EXPECT_FALSE(f.stale) << f.path << ": the old file vanished without the new one";
      }
    }
  }

  test::FaultServer server{kStall};
  test::TempDir dir;
  Runtime rt;
  RecordingSink sink;
};

TEST_P(DownloadFaultsTest, EndsWithEveryFileCorrectOrWithOneFilesFailure) {
  const Scenario sc = GetParam();
  SCOPED_TRACE(std::string("scenario ") + sc.name + ", seed " + std::to_string(sc.seed));
  auto files = plan_files(sc);
  serve(files);
  prepare_disk(files);
  DownloaderTuning tuning;
  tuning.retry_base_delay = 2ms;
  tuning.rename_step = 2ms;
  tuning.read_timeout = kReadTimeout;
  tuning.progress_tick = 20ms;

  auto r = download_all(rt, sink, tasks(files, sc.missing), "download_progress", tuning);
  expect_no_wrong_file(files);

  if (sc.doomed == 0 && sc.blocked == 0 && !sc.missing) {
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& f : files) {
      EXPECT_EQ(md5_hex(test::read_file(dir.path() / f.path)), md5_hex(f.body)) << f.path;
      EXPECT_GE(server.requests("/" + f.path), f.plan.size() + 1) << f.path;  // every fault was met and retried
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".part") << e.path();
    ASSERT_FALSE(sink.named("download_progress").empty());
    EXPECT_EQ(sink.named("download_progress").back().payload["completed"], true);
    return;
  }

  ASSERT_FALSE(r.ok()) << "a run with files that cannot be had succeeded";
  RecordProperty("failure", r.error());
  // The text names one of the files that could not be had, with the reason of its last attempt.
  std::set<std::string> expected;
  for (const auto& f : files) {
    if (f.plan.size() == 5) expected.insert("Не удалось скачать файл " + f.path + ": " + reason_of(f, f.plan.back()));
  }
  if (sc.missing) expected.insert("Не удалось скачать файл mods/gone.jar: сервер ответил кодом 404");
  bool blocked_text = false;
  for (const auto& f : files)
    if (f.blocked && r.error().rfind("Не удалось скачать файл " + f.path + ": ошибка записи на диск: ", 0) == 0)
      blocked_text = true;
  EXPECT_TRUE(expected.count(r.error()) || blocked_text) << r.error();
  EXPECT_FALSE(fs::exists(dir.path() / "mods/gone.jar"));
  for (const auto& e : sink.events()) EXPECT_NE(e.payload.value("completed", false), true) << "a completed event after a failure";
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, DownloadFaultsTest,
    ::testing::Values(Scenario{"transient", 11, 48, 0, 0, false}, Scenario{"transient", 23, 48, 0, 0, false},
                      Scenario{"transient", 37, 64, 0, 0, false}, Scenario{"doomed", 41, 48, 3, 0, false},
                      Scenario{"doomed and missing", 53, 40, 2, 0, true}, Scenario{"folders", 67, 48, 0, 3, false},
                      Scenario{"folders and doomed", 79, 40, 2, 2, false}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      std::string n = info.param.name;
      for (auto& c : n)
        if (c == ' ') c = '_';
      return n + "_" + std::to_string(info.param.seed);
    });

}  // namespace
}  // namespace hv
