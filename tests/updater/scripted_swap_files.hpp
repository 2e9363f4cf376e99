#pragma once
// The swap's file seam for tests: real file calls, with scripted failures and call counts.
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "updater/swap.hpp"

namespace hv::test {

namespace fs = std::filesystem;

// Real file calls, preceded by scripted failures for chosen (operation, path) pairs. With
// `moves_aside` the running build is set aside by a move, as the Windows layer does, and that
// move counts as a "rename"; without it this platform's set_aside runs, as "set_aside".
class ScriptedFiles : public updater::SwapFiles {
 public:
  explicit ScriptedFiles(bool moves_aside = true) : moves_aside_(moves_aside) {}
  void fail_next(const std::string& op, const fs::path& p, std::errc e, int times = 1) {
    for (int i = 0; i < times; ++i) faults_[{op, p.string()}].push_back(std::make_error_code(e));
  }
  std::error_code remove(const fs::path& p) override {
    if (auto ec = scripted("remove", p)) return ec;
    return SwapFiles::remove(p);
  }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (auto ec = scripted("rename", from)) return ec;
    return SwapFiles::rename(from, to);
  }
  std::error_code set_aside(const fs::path& current, const fs::path& old) override {
    if (moves_aside_) return rename(current, old);
    if (auto ec = scripted("set_aside", current)) return ec;
    return SwapFiles::set_aside(current, old);
  }
  std::error_code hard_link(const fs::path& from, const fs::path& to) override {
    if (auto ec = scripted("hard_link", from)) return ec;
    return SwapFiles::hard_link(from, to);
  }
  bool moves_aside() const { return moves_aside_; }
  int calls(const std::string& op, const fs::path& p) const {
    auto it = calls_.find({op, p.string()});
    return it == calls_.end() ? 0 : it->second;
  }

 private:
  std::error_code scripted(const std::string& op, const fs::path& p) {
    ++calls_[{op, p.string()}];
    auto& q = faults_[{op, p.string()}];
    if (q.empty()) return {};
    auto ec = q.front();
    q.pop_front();
    return ec;
  }
  std::map<std::pair<std::string, std::string>, std::deque<std::error_code>> faults_;
  std::map<std::pair<std::string, std::string>, int> calls_;
  bool moves_aside_;
};

}  // namespace hv::test
