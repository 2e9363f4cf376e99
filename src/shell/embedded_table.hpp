#pragma once
// The table that halvane_embed generates at build time (generated/embedded_page.cpp).
#include <cstddef>
#include <string_view>

namespace hv::shell::embedded {

struct File {
  std::string_view path;    // "/index.html", "/assets/…"
  std::string_view brotli;  // the compressed bytes
  size_t size;              // the size once decompressed
};

extern const File kFiles[];
extern const size_t kFileCount;
// Hash sources ("sha256-…") of the page's inline scripts.
extern const std::string_view kScriptHashes[];
extern const size_t kScriptHashCount;
// The application icon (PNG), empty when the build has none.
extern const std::string_view kAppIcon;

}  // namespace hv::shell::embedded
