#include "pipeline/local_files.hpp"

#include <algorithm>

namespace hv {
namespace {
namespace fs = std::filesystem;

// Text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view in) {
  if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    int len = b < 0x80 ? 1 : (b >= 0xC2 && b < 0xE0) ? 2 : (b >= 0xE0 && b < 0xF0) ? 3 : (b >= 0xF0 && b < 0xF5) ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      if (b == 0xE0 && b1 < 0xA0) ok = false;               // overlong
      if (b == 0xED && b1 >= 0xA0) ok = false;              // surrogate
      if (b == 0xF0 && b1 < 0x90) ok = false;               // overlong
      if (b == 0xF4 && b1 >= 0x90) ok = false;              // beyond U+10FFFF
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(in, i, static_cast<size_t>(len));
    i += static_cast<size_t>(len);
  }
  return out;
}

// A found file's local relative path: its names from the game folder down, "/"-joined, as text,
// with "\" read as a separator.
std::string relative_slash_path(std::string_view raw_rel) {
  std::string text = lossy_utf8(raw_rel);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}
}  // namespace

std::vector<LocalFile> collect_local_files(const fs::path& root, bool with_sizes) {
  std::vector<LocalFile> out;
  platform::WalkOptions options;
  options.parallel = true;
  options.sizes = with_sizes;
  platform::walk_files(root, options, [&](const platform::WalkEntry& e) {
    out.push_back(LocalFile{relative_slash_path(e.rel), std::string(e.rel), e.folder, e.size});
    return platform::WalkStep::Continue;
  });
  return out;
}

}  // namespace hv
