// Start-up installation and the self-update in real processes. These cases start copies of
// this test executable as the stand-in launcher: with HALVANE_UPDATER_TEST_CHILD set it runs
// pre_run the way start-up does (or apply_update, with HALVANE_UPDATER_TEST_MODE=apply), prints
// a report line and ends instead of running tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "core/logging/capture.hpp"
#include "core/logging/setup.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "updater/signing.hpp"
#include "updater/apply.hpp"
#include "updater/bootstrap.hpp"

// The C library's own variable, so it is declared outside the namespaces. BackgroundStandIn copies
// it into the environment of its child.
extern char** environ;

namespace hv {
namespace {
namespace fs = std::filesystem;

// The kernel ends each argument with a zero byte, the program name included. "exe\0" holds one,
// giving 0 arguments, and "exe\0a\0" gives 1. It is read from /proc because SetUp is not handed
// argc.
int argument_count() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return static_cast<int>(std::count(all.begin(), all.end(), '\0')) - 1;
}

class StandInLauncher : public ::testing::Environment {
 public:
  void SetUp() override {
    // The variable is both the switch and the folder for the logs. Without it this is an ordinary
    // test run and nothing happens.
    const char* logs = std::getenv("HALVANE_UPDATER_TEST_CHILD");
    if (logs == nullptr) return;
    log::LoggingOptions options;
    options.logs_dir = logs;
    log::init_logging(options);
    const char* mode = std::getenv("HALVANE_UPDATER_TEST_MODE");
    // The pointer is tested first because a string_view must not be built from null, which getenv
    // returns when the variable is not set.
    if (mode && std::string_view(mode) == "wait-then-apply") {
      // An installed launcher that starts, runs until told (a line on standard input), then updates.
      pre_run();
      std::printf("STAND-IN ready\n");
      // Standard output is a pipe here and so fully buffered. Without the flush the parent would
      // wait for "ready" while the child waits for its line.
      std::fflush(stdout);
      std::string line;
      // The end of the input releases the wait just as a newline does, so a parent that closes the
      // pipe does not leave the child hanging. `c` is an int so that EOF differs from every byte.
      for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) line.push_back(static_cast<char>(c));
      mode = "apply";
    }
    if (mode && std::string_view(mode) == "apply") {
      HeadlessApp app;  // its exit_process ends this process
      auto applied = apply_update(app);
      // Reached when apply_update comes back instead of ending the process. Exit code 3 and this
      // line tell that case from a finished update.
      std::printf("STAND-IN apply failed: %s\n", applied ? "" : applied.error().display().c_str());
      std::fflush(stdout);
      // _Exit runs no destructors or exit handlers, so log lines and buffered output have to be
      // written out by hand first.
      log::flush_logs();
      std::_Exit(3);
    }
    // Does not come back in a portable copy that hands over to the installed one. The report line
    // below is then printed by the installed copy, which inherits the variable and runs this same
    // code.
    pre_run();
    // Give the deletion thread time to remove a replaced binary the test placed.
    if (auto bin = canonical_bin_dir()) {
      fs::path old = *bin / "Halvane Launcher.old.exe";
      // Waits up to 5 seconds, and not at all when no such file exists. Ending the process sooner
      // would stop the deletion thread with it.
      for (int i = 0; i < 500 && fs::exists(old); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto exe = current_exe_path();
    std::printf("STAND-IN ran exe=%s args=%d\n", exe ? exe->c_str() : "?", argument_count());
    std::fflush(stdout);
    log::flush_logs();
    std::_Exit(0);
  }
};
// Registered while the globals are initialised, before main, so the test runner's own main needs
// no change. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const stand_in = ::testing::AddGlobalTestEnvironment(new StandInLauncher);

struct ChildRun {
  // Stays -1 when the process was ended by a signal and has no exit code.
  int exit_code = -1;
  std::string output;  // standard output of the started copy and of every copy it started
};

// Runs `exe` with the stand-in switch and `env` ("-u NAME ... NAME=value ..."), until every copy
// has ended.
ChildRun run_stand_in(const fs::path& exe, const fs::path& logs, const std::string& env) {
  // The single quotes keep paths with spaces, such as "Halvane Launcher.exe", in one piece; a path
  // that itself contains a single quote would break the command. Standard error is merged in, so
  // log lines and report lines end up in one text.
  std::string cmd = "env " + env + " NO_COLOR=1 HALVANE_LOG=debug HALVANE_UPDATER_TEST_CHILD='" + logs.string() + "' '" +
                    exe.string() + "' 2>&1";
  ChildRun run;
  // The read loop ends when the last holder of the pipe closes it. A copy started by the first one
  // inherits the pipe, so its output is collected too, even after the first process has ended.
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  int status = pclose(p);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Moves on by one character after each hit, so overlapping hits count: "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

fs::path this_executable() { return fs::read_symlink("/proc/self/exe"); }

// The new build an update offers: a script that says how it was started.
constexpr const char* kUpdateBuild = "#!/bin/sh\necho \"restarted with $# arguments\"\n";

// The service offering kUpdateBuild, signed with the development key, as serial 3.
class UpdateService : public test::LocalHttpServer {
 public:
  UpdateService() {
    server().set_keep_alive_max_count(1);
    // The offer is put together for each request because it contains url(), and the server is
    // started after the handlers have been registered.
    server().Get("/api/launcher/updates/linux/x64/2.2.0", [this](const httplib::Request&, httplib::Response& res) {
      const std::string update = kUpdateBuild;
      // This version carries a leading "v", unlike the offer in the other updater tests, and the
      // update has to go through with it as well.
      UpdateInfo offer{"v2.3.0", "", "", url("/update.exe"), test::sign_update(update),
                       hex_lower(test::sha256_of(update)), 3, false};
      res.set_content(json::dump_compact(json::to_json(offer)), "application/json");
    });
    server().Get("/update.exe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kUpdateBuild, "application/octet-stream");
    });
    start();
  }
};

// `root` plays the application data folder and `portable` a place outside it, so a copy in
// `portable` is not taken for the installed one.
class HandOverTest : public ::testing::Test {
 protected:
  fs::path bin() const { return root.path() / "Halvane" / "bin"; }
  fs::path canonical() const { return bin() / "Halvane Launcher.exe"; }
  test::TempDir root, portable, logs, profile;
};

TEST_F(HandOverTest, PortableCopyInstallsItselfAndHandsOver) {
  const fs::path shortcut = profile.path() / "Desktop" / "Halvane Launcher.lnk";
  // The starting state holds one thing for each start-up step to deal with: a shortcut to delete,
  // an older build to overwrite and a replaced build to clean away.
  test::write_file(shortcut, "shortcut");
  test::write_file(canonical(), "older build");
  test::write_file(bin() / "Halvane Launcher.old.exe", "replaced build");
  const fs::path from = portable.path() / "halvane-portable";
  // copy_file carries over the permission bits, so the copy can be executed without a further
  // step.
  fs::copy_file(this_executable(), from);

  auto run = run_stand_in(from, logs.path(), "APPDATA='" + root.path().string() + "' USERPROFILE='" + profile.path().string() + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;

  // The portable process ended inside pre_run; only the installed copy reports, without arguments.
  EXPECT_EQ(occurrences(run.output, "STAND-IN ran"), 1u) << run.output;
  // The zero shows that the hand-over passes no arguments on to the installed copy.
  EXPECT_NE(run.output.find("STAND-IN ran exe=" + canonical().string() + " args=0"), std::string::npos) << run.output;
  EXPECT_EQ(fs::file_size(canonical()), fs::file_size(this_executable()));
  EXPECT_EQ(test::read_file(canonical()), test::read_file(from));
  EXPECT_FALSE(fs::exists(shortcut));

  const std::string lines[] = {
      "bootstrap: removed stale desktop shortcut path=" + shortcut.string(),
      "bootstrap: copying portable binary to canonical location from=" + from.string() + " to=" + canonical().string(),
      "bootstrap: launching canonical binary and exiting",
      "bootstrap: already at canonical location",
      "swap: removed the replaced binary path=" + (bin() / "Halvane Launcher.old.exe").string(),
  };
  // Each search begins where the previous line was found, so the lines must appear in this order.
  // The first three come from the portable process and the last two from the installed one, all in
  // one output.
  size_t at = 0;
  for (const auto& l : lines) {
    size_t found = run.output.find(l, at);
    ASSERT_NE(found, std::string::npos) << l << "\n" << run.output;
    at = found;
  }
  EXPECT_FALSE(fs::exists(bin() / "Halvane Launcher.old.exe"));
  EXPECT_EQ(run.output.find("pre_run failed"), std::string::npos);
}

TEST_F(HandOverTest, CanonicalPathInOtherLetterCaseCountsAsCanonical) {
  fs::create_directories(bin());
  fs::copy_file(this_executable(), canonical());
  std::string upper = root.path().string();
  // Just the variable's text is changed. The executable is started by its real path, so the two
  // spellings differ in letter case, and a strict comparison would start a second installation
  // under the upper-case name.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto run = run_stand_in(canonical(), logs.path(), "APPDATA='" + upper + "'");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(occurrences(run.output, "STAND-IN ran"), 1u) << run.output;
  EXPECT_NE(run.output.find("bootstrap: already at canonical location"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("copying portable binary"), std::string::npos);
}

// The system names the running build by its resolved path; a data folder reached through a
// link, or named with a "." part, is still the installation: no copy, no ERROR, and the build
// an update replaced is removed.
TEST_F(HandOverTest, InstallationReachedThroughALinkCountsAsCanonical) {
  fs::create_directories(bin());
  fs::copy_file(this_executable(), canonical());
  const fs::path linked_root = portable.path() / "linked-appdata";
  fs::create_directory_symlink(root.path(), linked_root);
  // A home folder that is a link (/home -> /var/home): the data folder is ~/.local/share.
  test::TempDir real_home;
  // Without APPDATA and XDG_DATA_HOME the data folder is derived from HOME, so the installed copy
  // for the third case has to lie here.
  const fs::path home_bin = real_home.path() / ".local" / "share" / "Halvane" / "bin";
  fs::create_directories(home_bin);
  fs::copy_file(this_executable(), home_bin / "Halvane Launcher.exe");
  const fs::path linked_home = portable.path() / "linked-home";
  fs::create_directory_symlink(real_home.path(), linked_home);

  struct Case {
    const char* name;
    std::string env;
    fs::path installed;
  };
  // `installed` is the resolved path in each case, while `env` names the same folder by a detour.
  // The last case removes APPDATA and XDG_DATA_HOME because either would be used ahead of HOME.
  const Case cases[] = {
      {"APPDATA with a dot", "APPDATA='" + root.path().string() + "/.'", canonical()},
      {"APPDATA through a link", "APPDATA='" + linked_root.string() + "'", canonical()},
      {"HOME through a link", "-u APPDATA -u XDG_DATA_HOME HOME='" + linked_home.string() + "'",
       home_bin / "Halvane Launcher.exe"},
  };
  for (const Case& c : cases) {
    const fs::path replaced = c.installed.parent_path() / "Halvane Launcher.old.exe";
    // Written anew for each case, since a successful run deletes it. Its removal shows that the
    // process took the installed path and cleaned up in the right folder.
    test::write_file(replaced, "the build an update replaced");
    auto run = run_stand_in(c.installed, logs.path(), c.env);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(occurrences(run.output, "STAND-IN ran exe=" + c.installed.string()), 1u) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("bootstrap: already at canonical location"), std::string::npos) << c.name << run.output;
    EXPECT_EQ(run.output.find("copying portable binary"), std::string::npos) << c.name;
    // The log shares the captured output, so this search covers each line written at that level
    // and not just the known messages.
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("swap: removed the replaced binary"), std::string::npos) << c.name << run.output;
    EXPECT_FALSE(fs::exists(replaced)) << c.name;
  }
}

// A copy that is the installed file under a second name is not copied onto itself.
TEST_F(HandOverTest, ASecondNameOfTheInstalledFileIsNotCopiedOntoIt) {
  fs::create_directories(bin());
  fs::copy_file(this_executable(), canonical());
  const fs::path second = portable.path() / "halvane-portable";
  // Two names for one file: the paths differ, so the copy is attempted, but source and target are
  // the same data. Opening the target for writing in the usual way would empty the source too.
  fs::create_hard_link(canonical(), second);
  auto run = run_stand_in(second, logs.path(), "APPDATA='" + root.path().string() + "'");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(occurrences(run.output, "STAND-IN ran"), 1u) << run.output;  // start-up went on
  EXPECT_NE(run.output.find("bootstrap: copying portable binary to canonical location"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("updater: pre_run failed error=Io("), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("launching canonical binary"), std::string::npos);
  // Both names still share one file. Had the installed one been replaced by a new file, the count
  // would have dropped to 1.
  EXPECT_EQ(fs::hard_link_count(canonical()), 2u);
}

// The whole self-update in a real process: the copy replaces its own executable, starts the
// new build without arguments and ends with 0.
TEST_F(HandOverTest, RunningCopyUpdatesItselfAndRestarts) {
  const fs::path dir = portable.path();
  const fs::path exe = dir / "Halvane Launcher.exe";
  // The apply mode skips pre_run, so this copy updates itself where it lies and is not installed
  // under `root` first.
  fs::copy_file(this_executable(), exe);
  const std::string update = kUpdateBuild;
  UpdateService http;
  auto run = run_stand_in(exe, logs.path(),
                          "HALVANE_UPDATER_TEST_MODE=apply APPDATA='" + root.path().string() +
                              "' LAUNCHER_API_BASE='" + http.url() + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(test::read_file(exe), update);
  // The old build is the renamed running executable, so it has the size of this test program.
  EXPECT_EQ(fs::file_size(dir / "Halvane Launcher.old.exe"), fs::file_size(this_executable()));
  EXPECT_FALSE(fs::exists(dir / "Halvane Launcher.new.exe"));
  // The serial goes into the application data folder and not beside the executable, which lies
  // elsewhere in this test.
  EXPECT_EQ(test::read_file(root.path() / "Halvane" / "last_applied.txt"), "3");
  EXPECT_NE(run.output.find("apply_update: complete"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("restarted with 0 arguments"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("STAND-IN apply failed"), std::string::npos) << run.output;
}

// A stand-in started in the background, with its standard input and output (both streams) on pipes.
class BackgroundStandIn {
 public:
  BackgroundStandIn(const fs::path& exe, const fs::path& logs, std::vector<std::string> env) {
    int in[2], out[2];
    // Close-on-exec keeps the original descriptors out of the child; the copies made for 0, 1 and
    // 2 below stay open there. If the child also held the write end of its own input, closing ours
    // would not end that input.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Placed ahead of the inherited variables because getenv returns the first match, so a value
    // set here wins over one from the surrounding environment.
    env.insert(env.end(), {"NO_COLOR=1", "HALVANE_LOG=debug", "HALVANE_UPDATER_TEST_CHILD=" + logs.string()});
    for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the first of a name counts
    // The pointers are collected once `env` is complete. Taken earlier, they could dangle after
    // the vector had moved its strings while growing.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn takes its arguments as non-const char*, so a local, writable copy of the path is
    // needed.
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    // The child has its own copies by now, so the parent gives up the child's two ends. With
    // out[1] still open here, reading would not reach an end after the child had gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  // The input is closed first: a child still waiting for its line sees the end of the input and
  // carries on, so finish() does not wait for it in vain.
  ~BackgroundStandIn() {
    if (in_ >= 0) ::close(in_);
    finish();
  }
  // Reads its output until `text` has appeared (true) or the output has ended (false).
  bool read_until(const std::string& text) {
    // Looks through all the output collected so far, so a text that arrived during an earlier call
    // is found without reading again.
    while (output_.find(text) == std::string::npos)
      if (!read_some()) return false;
    return true;
  }
  void send_line(const std::string& line) {
    // The newline is what releases the child's read loop; a line without one would leave it
    // waiting.
    const std::string l = line + "\n";
    EXPECT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // Reads to the end of its output (its own and that of every process it started) and waits for it.
  int finish() {
    // Empties the pipe before waiting. In the other order a child that writes more than the pipe
    // holds would block, and neither side would get further.
    while (read_some()) {
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // Marks the child as collected. A second call, such as the destructor's after an explicit
      // finish(), then returns the stored code and does not wait for a process id that may have
      // been reused.
      pid_ = -1;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return code_;
  }
  const std::string& output() const { return output_; }

 private:
  // True means that reading can go on, not that something was read: an interrupted read also gives
  // true with no new text. Callers therefore loop and check the text themselves.
  bool read_some() {
    if (out_ < 0) return false;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    ::close(out_);
    // Later calls return false at once instead of reading from a closed descriptor number, which
    // another file might have taken over.
    out_ = -1;
    return false;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, code_ = -1;
  std::string output_;
};

// A portable copy started while the installed build runs leaves that build's file alone (its
// own path would otherwise read "(deleted)"), logs why, and goes on; the running launcher's
// next update then replaces its file as usual.
TEST_F(HandOverTest, PortableStartWhileTheInstalledBuildRunsLeavesItInPlace) {
  fs::create_directories(bin());
  fs::copy_file(this_executable(), canonical());
  const auto installed = fs::status(canonical());
  // The inode tells whether it is still the same file. Contents and permissions alone would not
  // show a replacement by an identical copy.
  const ino_t installed_inode = [&] {
    struct stat st {};
    ::stat(canonical().c_str(), &st);
    return st.st_ino;
  }();
  const std::string update = kUpdateBuild;
  UpdateService http;
  const std::string appdata = "APPDATA=" + root.path().string();

  BackgroundStandIn running(canonical(), logs.path(),
                            {appdata, "HALVANE_UPDATER_TEST_MODE=wait-then-apply", "LAUNCHER_API_BASE=" + http.url()});
  // Once this line has come, the installed copy is through pre_run and is running from its file,
  // which is the state the portable start has to meet.
  ASSERT_TRUE(running.read_until("STAND-IN ready")) << running.output();

  const fs::path from = portable.path() / "halvane-portable";
  fs::copy_file(this_executable(), from);
  // Bytes after the end of the executable image do not keep it from running but make the two files
  // differ. The next line sets the execute bits explicitly, as the file has just been rewritten.
  test::write_file(from, test::read_file(from) + "a later build");  // another build than the installed one
  fs::permissions(from, fs::perms(0755));
  auto run = run_stand_in(from, logs.path(), "'" + appdata + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("STAND-IN ran exe=" + from.string()), std::string::npos) << run.output;  // start-up went on
  // The system refuses to open a running executable for writing with this error. Its text is taken
  // from the library so that the test does not depend on the wording.
  const std::string busy = std::make_error_code(std::errc::text_file_busy).message();
  EXPECT_NE(run.output.find("updater: pre_run failed error=Io(" ), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(busy), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("launching canonical binary"), std::string::npos) << run.output;
  EXPECT_EQ(test::read_file(canonical()), test::read_file(this_executable()));
  EXPECT_EQ(fs::status(canonical()).permissions(), installed.permissions());
  struct stat now {};
  ASSERT_EQ(::stat(canonical().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, installed_inode) << "the installed file was replaced under the running launcher";
  // Neither a half-written copy nor a build set aside may remain in the folder.
  for (const auto& e : fs::directory_iterator(bin())) EXPECT_EQ(e.path(), canonical()) << "left beside it";

  // The same process now updates itself. This works although writing to its file was refused,
  // because a running executable may still be renamed.
  running.send_line("update");
  EXPECT_EQ(running.finish(), 0) << running.output();
  EXPECT_NE(running.output().find("apply_update: complete"), std::string::npos) << running.output();
  EXPECT_NE(running.output().find("restarted with 0 arguments"), std::string::npos) << running.output();
  EXPECT_EQ(test::read_file(canonical()), update);
}

// These tests call pre_run in the test process itself, so each one sets up a case that stops
// before the hand-over, which would end the process. The folders are declared ahead of the guards
// that use their paths.
class PreRunTest : public ::testing::Test {
 protected:
  test::TempDir root, profile;
  test::EnvGuard appdata{"APPDATA", root.path().string()};
  test::EnvGuard user{"USERPROFILE", profile.path().string()};
  log::Capture cap;
};

// No APPDATA and no user data folder either: there is nowhere to install.
struct NoDataFolder {
  // Each guard puts its old value back at the end of the scope, in reverse order of creation. A
  // test can therefore set HOME again after creating this object, as one below does.
  test::EnvGuard appdata{"APPDATA", std::nullopt};
  test::EnvGuard xdg{"XDG_DATA_HOME", std::nullopt};
  test::EnvGuard home{"HOME", std::nullopt};
};

TEST_F(PreRunTest, WithoutADataFolderTheShortcutStepRunsAndStartUpGoesOn) {
  NoDataFolder none;
  const fs::path shortcut = profile.path() / "Desktop" / "Halvane Launcher.lnk";
  test::write_file(shortcut, "x");
  pre_run();
  // The shortcut is gone although pre_run failed, so that step comes before the search for the
  // data folder and does not depend on it.
  EXPECT_FALSE(fs::exists(shortcut));
  EXPECT_EQ(cap.count("bootstrap: removed stale desktop shortcut"), 1u);
  auto e = cap.find("updater: pre_run failed");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->target, "halvane_lib::updater");
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(log::field(*e, "error"), "Other(\"Не найдена папка APPDATA, лаунчер не может установиться\")");
}

TEST_F(PreRunTest, UndeletableShortcutIsOneDebugLine) {
  NoDataFolder none;
  // A non-empty folder under the shortcut's name cannot be deleted like a file. This is logged at
  // debug level and pre_run continues to its next step, whose own failure is counted at the end.
  fs::create_directories(profile.path() / "Desktop" / "Halvane Launcher.lnk" / "inside");
  pre_run();
  const std::string msg = "bootstrap: stale shortcut cleanup failed (non-fatal): " +
                          std::make_error_code(std::errc::is_a_directory).message();
  auto e = cap.find(msg);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Debug);
  EXPECT_EQ(e->target, "halvane_lib::updater::bootstrap");
  EXPECT_EQ(cap.count("updater: pre_run failed"), 1u);
}

TEST_F(PreRunTest, WithoutUserprofileTheShortcutIsLookedForUnderHome) {
  NoDataFolder none;
  test::EnvGuard no_profile("USERPROFILE", std::nullopt);
  test::EnvGuard home("HOME", profile.path().string());
  const fs::path shortcut = profile.path() / "Desktop" / "Halvane Launcher.lnk";
  test::write_file(shortcut, "x");
  // Called directly, so that the choice of folder is tested apart from the rest of pre_run.
  remove_stale_desktop_shortcut();
  EXPECT_FALSE(fs::exists(shortcut));
  auto e = cap.find("bootstrap: removed stale desktop shortcut");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "path"), shortcut.string());
}

TEST_F(PreRunTest, CopyFailureIsLoggedAndStartUpGoesOn) {
  // A folder takes the place of the installed executable. The target folder itself exists, so the
  // copy is announced and then fails, and the hand-over must not follow.
  fs::create_directories(root.path() / "Halvane" / "bin" / "Halvane Launcher.exe" / "inside");
  pre_run();
  EXPECT_EQ(cap.count("bootstrap: copying portable binary to canonical location"), 1u);
  auto e = cap.find("updater: pre_run failed");
  ASSERT_TRUE(e);
  // rfind with position 0 tests for a prefix. The rest of the text comes from the system and is
  // left open.
  EXPECT_EQ(log::field(*e, "error")->rfind("Io(", 0), 0u);
  EXPECT_EQ(cap.count("bootstrap: launching canonical binary and exiting"), 0u);
}

TEST_F(PreRunTest, UncreatableCanonicalFolder) {
  // A file cannot hold the "bin" folder, so creating the folder fails before the copy is
  // announced. That missing line is what sets this case apart from the previous one.
  test::write_file(root.path() / "Halvane", "a file where the folder belongs");
  pre_run();
  auto e = cap.find("updater: pre_run failed");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "error")->rfind("Io(", 0), 0u);
  EXPECT_EQ(cap.count("bootstrap: copying portable binary to canonical location"), 0u);
}

TEST_F(PreRunTest, SkippedForTestRuns) {
  test::EnvGuard skip("HALVANE_NO_INSTALL", "1");
  pre_run();
  // The switch takes effect before the first step that writes, so not even the folder is created,
  // and skipping is not reported as a failure.
  EXPECT_FALSE(fs::exists(root.path() / "Halvane"));
  EXPECT_EQ(cap.count("updater: pre_run failed"), 0u);
}

TEST(CanonicalPathTest, Names) {
  // These folders need not exist: the functions put the path together from the variable and do not
  // look at the disk.
  test::EnvGuard appdata("APPDATA", "/home/u/AppData");
  EXPECT_EQ(canonical_bin_dir().value(), fs::path("/home/u/AppData/Halvane/bin"));
  EXPECT_EQ(canonical_exe_path().value(), fs::path("/home/u/AppData/Halvane/bin/Halvane Launcher.exe"));
  {
    // Without APPDATA: the user's data folder, as for the application data folder.
    test::EnvGuard no_appdata("APPDATA", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", "/home/u");
    EXPECT_EQ(canonical_exe_path().value(), fs::path("/home/u/.local/share/Halvane/bin/Halvane Launcher.exe"));
  }
  NoDataFolder none;
  // The byte 0xff cannot occur in UTF-8. Such a value gives the same error as a missing APPDATA,
  // and the other sources have been removed just above.
  test::EnvGuard bad("APPDATA", "/home/\xff");
  EXPECT_EQ(canonical_bin_dir().error().display(), "Не найдена папка APPDATA, лаунчер не может установиться");
  EXPECT_EQ(canonical_launch_error(std::make_error_code(std::errc::permission_denied)).display(),
            "Не удалось запустить установленный лаунчер: " + std::make_error_code(std::errc::permission_denied).message());
}

TEST(CanonicalPathTest, SamePath) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/A/Halvane/bin/Halvane Launcher.exe", "/a/halvane/BIN/halvane launcher.EXE", true},
      {"C:\\Users\\U\\Halvane\\bin", "c:/users/u/halvane/bin", true},
      {"/Дом/ПАПКА", "/дом/папка", true},
      {"/a/./b", "/a/b", false},
      {"/a/b/", "/a/b", false},
      {"\\\\?\\C:\\x", "C:\\x", false},
      {"/a/\xff", "/a/\xef\xbf\xbd", true},  // an invalid byte reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace hv
