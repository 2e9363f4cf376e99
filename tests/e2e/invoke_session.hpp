#pragma once
// The command dispatcher as the page sees it, without a window: halvane-invoke as a child
// process inside a private D-Bus session with an unlocked keyring of its own, against a
// service address. One JSON line per command in, answers and events out.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "processes.hpp"

namespace hv::e2e {

using Doc = nlohmann::ordered_json;

struct CommandReply {
  bool ok = false;
  Doc value;  // the answer, or the failure text
  bool operator==(const CommandReply&) const = default;
};

class InvokeSession {
 public:
  // `home` holds the keyring's files and the runtime folder, so nothing of the user's is touched.
  // `extra` is laid over the session's own variables (an empty value unsets).
  InvokeSession(const std::filesystem::path& appdata, const std::filesystem::path& home, const std::string& api_base,
                const std::map<std::string, std::string>& extra = {})
      : log_file_(home / "invoke-stderr.txt") {
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env{
        {"APPDATA", appdata.string()},
        {"LAUNCHER_API_BASE", api_base},
        {"HOME", home.string()},
        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"NO_COLOR", "1"},
        // The game's own lines are DEBUG events of their own target.
        {"HALVANE_LOG", "info,game_stdout=debug"},
        {"HALVANE_NO_INSTALL", "1"},
    };
    for (const auto& [name, value] : extra) env[name] = value;
    child_.emplace(std::vector<std::string>{"dbus-run-session", "--", (source_dir() / "scripts/with-keyring.sh").string(),
                                            (binary_dir() / "halvane-invoke").string()},
                   env, log_file_, true);
  }

  ~InvokeSession() {
    if (child_) {
      child_->close_stdin();
      child_->wait_exit(10s);
    }
  }

  // Sends one command and reads lines until its answer; events met on the way are kept.
  std::optional<CommandReply> call(const std::string& cmd, Doc args = Doc::object(),
                                   std::chrono::milliseconds timeout = 60s) {
    const int id = ++next_id_;
    Doc req{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
    if (!child_->write(req.dump() + "\n")) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = next_line(deadline);
      if (!line) return std::nullopt;
      if (line->contains("id") && (*line)["id"] == id) {
        if (line->contains("ok")) return CommandReply{true, (*line)["ok"]};
        return CommandReply{false, (*line)["err"]};
      }
    }
    return std::nullopt;
  }

  // The payload of the next event of that name not returned before, waiting for it.
  std::optional<Doc> wait_event(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].first == name && !taken_[i]) {
          taken_[i] = true;
          return events_[i].second;
        }
      }
      if (!next_line(deadline)) return std::nullopt;
    }
  }

  // Every event received so far, in order: (name, payload).
  const std::vector<std::pair<std::string, Doc>>& events() const { return events_; }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (auto& e : events_) n += e.first == name;
    return n;
  }

  // The tool's log (its standard error) so far.
  std::string log() const {
    std::ifstream in(log_file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Waits until the log holds `text`.
  bool wait_log(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      if (log().find(text) != std::string::npos) return true;
      ::usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  Child& child() { return *child_; }

 private:
  // Reads one line; an event line is stored. Nothing on time-out or end of output.
  std::optional<Doc> next_line(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto text = child_->read_line(left);
    if (!text) return std::nullopt;
    Doc line = Doc::parse(*text, nullptr, false);
    if (line.is_object() && line.contains("event")) {
      events_.emplace_back(line["event"].get<std::string>(), line["payload"]);
      taken_.push_back(false);
    }
    return line;
  }

  std::filesystem::path log_file_;
  std::optional<Child> child_;
  int next_id_ = 0;
  std::vector<std::pair<std::string, Doc>> events_;
  std::vector<bool> taken_;
};

}  // namespace hv::e2e
