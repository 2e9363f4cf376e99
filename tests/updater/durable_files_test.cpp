// The installed build and the applied serial survive failures half-way through their writes:
// a disk that fills during pre_run's copy (a small tmpfs in a private mount namespace), a
// serial writer killed at any point, and a reader looking while the serial is rewritten.
// These cases start copies of this test executable: with HALVANE_DURABILITY_CHILD set it plays
// the part of the launcher named there, prints report lines and ends instead of running tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "core/logging/capture.hpp"
#include "core/logging/setup.hpp"
#include "support/env.hpp"
#include "updater/bootstrap.hpp"
#include "updater/crypto.hpp"
#include "updater/serial.hpp"

extern char** environ;

namespace hv {
namespace {
namespace fs = std::filesystem;

constexpr const char* kBigSerial = "123456789012";

std::string sha256_hex_of_file(const fs::path& p) {
  Sha256 sha;
  const std::string bytes = test::read_file(p);
  sha.update(bytes.data(), bytes.size());
  return hex_lower(sha.finish());
}

void report(const std::string& line) {
  std::printf("DURABILITY %s\n", line.c_str());
  std::fflush(stdout);
}

// The launcher started from elsewhere while its installation sits on a nearly full disk: APPDATA
// is a 1 MiB tmpfs seen only by this process, holding the previously installed build.
[[noreturn]] void full_disk_install() {
  const fs::path root = std::getenv("APPDATA");
  const fs::path seed = std::getenv("HALVANE_DURABILITY_SEED");
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("halvane-test", root.c_str(), "tmpfs", 0, "size=1m") != 0) {
    report(std::string("no-namespace ") + std::strerror(errno));
    std::_Exit(4);
  }
  const fs::path bin = root / "Halvane" / "bin";
  fs::create_directories(bin);
  fs::copy_file(seed, bin / "Halvane Launcher.exe");
  log::LoggingOptions options;
  options.logs_dir = std::getenv("HALVANE_DURABILITY_CHILD");
  log::init_logging(options);
  pre_run();
  log::flush_logs();
  std::string names;
  for (const auto& e : fs::directory_iterator(bin)) names += e.path().filename().string() + "|";
  report("bin=" + names);
  report("installed-sha256=" + sha256_hex_of_file(bin / "Halvane Launcher.exe"));
  std::_Exit(0);
}

// Saves two serials in turn for ever; the test kills it somewhere in the middle.
[[noreturn]] void serial_writer() {
  for (uint64_t i = 0;; ++i) {
    (void)save_applied_serial(i % 2 == 0 ? 5 : 123456789012ULL);
    if (i == 0) report("writing");
  }
}

class DurabilityChild : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* role = std::getenv("HALVANE_DURABILITY_ROLE");
    if (std::getenv("HALVANE_DURABILITY_CHILD") == nullptr || role == nullptr) return;
    if (std::string_view(role) == "full-disk-install") full_disk_install();
    if (std::string_view(role) == "serial-writer") serial_writer();
    report("unknown role");
    std::_Exit(5);
  }
};
const auto* const durability_child = ::testing::AddGlobalTestEnvironment(new DurabilityChild);

// A started copy of this executable in a role, with its standard output on a pipe.
class Child {
 public:
  Child(const std::string& role, const fs::path& logs, std::vector<std::string> env) {
    env.push_back("HALVANE_DURABILITY_ROLE=" + role);
    env.push_back("HALVANE_DURABILITY_CHILD=" + logs.string());
    env.push_back("NO_COLOR=1");
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);  // later duplicates lose
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  // Reads output up to and including the first line that contains `marker`; false at its end.
  bool read_until(const std::string& marker) {
    char line[4096];
    while (std::fgets(line, sizeof line, out_) != nullptr) {
      output_ += line;
      if (std::strstr(line, marker.c_str()) != nullptr) return true;
    }
    return false;
  }
  // The rest of the output, then the exit status.
  int finish() {
    read_until("\x01never\x01");
    return wait();
  }
  void kill() { ::kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  const std::string& output() const { return output_; }
  // The value of a report line "DURABILITY <key>=<value>".
  std::string reported(const std::string& key) const {
    const std::string tag = "DURABILITY " + key + "=";
    size_t at = output_.find(tag);
    if (at == std::string::npos) return "<none>";
    at += tag.size();
    return output_.substr(at, output_.find('\n', at) - at);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string output_;
};

TEST(DurableInstallTest, DiskFullDuringTheCopyLeavesTheInstalledBuildAsItWas) {
  test::TempDir root, logs, seed_dir;
  // The previously installed build: 256 KiB, which leaves the tmpfs too little room for a copy
  // of this (much larger) executable.
  std::string installed;
  for (int i = 0; installed.size() < (256u << 10); ++i) installed += "installed build " + std::to_string(i) + "\n";
  const fs::path seed = seed_dir.path() / "installed.exe";
  test::write_file(seed, installed);
  ASSERT_GT(fs::file_size("/proc/self/exe"), 4u << 20);

  Child child("full-disk-install", logs.path(),
              {"APPDATA=" + root.path().string(), "HALVANE_DURABILITY_SEED=" + seed.string(), "HALVANE_LOG=debug"});
  const int code = child.finish();
  if (code == 4) GTEST_SKIP() << "no private mount namespace here: " << child.output();
  ASSERT_EQ(code, 0) << child.output();

  EXPECT_EQ(child.reported("installed-sha256"), sha256_hex_of_file(seed)) << child.output();
  EXPECT_EQ(child.reported("bin"), "Halvane Launcher.exe|") << child.output();  // no temporary file left
  const std::string& out = child.output();
  EXPECT_NE(out.find("bootstrap: copying portable binary to canonical location"), std::string::npos) << out;
  EXPECT_NE(out.find("updater: pre_run failed error=Io("), std::string::npos) << out;
  EXPECT_NE(out.find(std::strerror(ENOSPC)), std::string::npos) << out;
  EXPECT_EQ(out.find("bootstrap: launching canonical binary and exiting"), std::string::npos) << out;
}

TEST(DurableSerialTest, AKilledWriterLeavesTheOldOrTheNewNumber) {
  test::TempDir root, logs;
  const fs::path file = root.path() / "Halvane" / "last_applied.txt";
  for (int round = 0; round < 10; ++round) {
    Child child("serial-writer", logs.path(), {"APPDATA=" + root.path().string()});
    ASSERT_TRUE(child.read_until("DURABILITY writing")) << child.output();
    child.kill();
    child.wait();
    const std::string text = test::read_file(file);
    EXPECT_TRUE(text == "5" || text == kBigSerial) << "round " << round << ": \"" << text << "\"";
  }
}

TEST(DurableSerialTest, AReaderNeverSeesAnEmptyOrPartialSerial) {
  test::TempAppData appdata;
  log::Capture cap;  // keeps the writer's log lines off standard output
  ASSERT_TRUE(save_applied_serial(5).ok());
  const fs::path file = appdata.app_dir() / "last_applied.txt";
  std::atomic<bool> done{false};
  std::set<std::string> seen;
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(file, std::ios::binary);
      seen.insert(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
  });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(save_applied_serial(i % 2 == 0 ? 123456789012ULL : 5).ok());
  done = true;
  reader.join();
  for (const auto& text : seen) EXPECT_TRUE(text == "5" || text == kBigSerial) << "\"" << text << "\"";
  EXPECT_EQ(read_last_applied_serial(), 5u);
}

}  // namespace
}  // namespace hv
