// Fuzz target: the service's file list (FilesListResponse) through the record reader, and then
// through the download plan: whatever the list says, every file must land inside the game folder.
// The fast reader must agree with the strict one on every text: the same records, or it leaves
// the text to the strict reader.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

#include "pipeline/plan.hpp"
#include "record_fuzz.hpp"

namespace fs = std::filesystem;

namespace {

// An empty game folder of this process; the plan only looks at what is already there.
const fs::path& game_dir() {
  // Kept on the heap so that it still exists when the exit handler removes the folder.
  static const fs::path* dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() / ("halvane-fuzz-files-" + std::to_string(::getpid())));
    fs::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(game_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

bool inside(const fs::path& p, const fs::path& base) {
  const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
  if (rel.empty() || rel.is_absolute()) return false;
  for (const auto& part : rel)
    if (part == ".." || part == ".") return false;
  return true;
}

// The fast reader against the strict one; the strict answer is handed back.
hv::Result<hv::FilesListResponse, std::string> check_fast_reader(std::string_view text) {
  using Fast = hv::json::FastReader<hv::FilesListResponse>;
  auto strict = hv::json::from_text<hv::FilesListResponse>(text);
  auto fast = Fast::read(text);
  if (fast) {
    if (!strict) hv::fuzz::broken("the fast reader took a text the strict one refuses", strict.error());
    if (hv::json::to_json(*fast) != hv::json::to_json(*strict)) hv::fuzz::broken("the fast reader read other records", text);
  }
  return strict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hv::fuzz::fuzz_record<hv::FilesListResponse>(data, size);
  auto list = check_fast_reader(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  hv::Server server;
  server.id = "s";
  server.name = "Main";
  auto context = hv::build_download_context(game_dir(), server, hv::LauncherConfig{});
  const auto plan = hv::build_download_plan(*context, list->files, list->base_url);
  for (const auto& task : plan.tasks) {
    if (!inside(task.dest, context->download_dir)) hv::fuzz::broken("a file outside the game folder", task.dest.string());
    if (task.md5 && task.md5->size() != 32) hv::fuzz::broken("a digest of the wrong length", *task.md5);
  }
  if (plan.tasks.size() > list->files.size()) hv::fuzz::broken("more tasks than files", list->base_url);
  return 0;
}
