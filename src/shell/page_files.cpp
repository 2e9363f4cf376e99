/*
 * Finds page files in a table built into the program and returns them ready to serve.
 * find_page_file matches the request path against the table, unpacks the entry with Brotli and
 * labels it through mime_type_for. The remaining functions expose other parts of the same embedded
 * data to start-up code. Nothing is cached, so each successful lookup decompresses again.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/embedded_table.hpp"

namespace hv::shell {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot counts only after the last slash: "/a.b/readme" has its dot at 2 and its slash at 4, so
  // it has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<PageFile> find_page_file(std::string_view path) {
  // Rewritten before the search, so that the MIME type is also taken from "/index.html".
  if (path.empty() || path == "/") path = "/index.html";
  for (size_t i = 0; i < embedded::kFileCount; ++i) {
    const auto& f = embedded::kFiles[i];
    if (f.path != path) continue;
    PageFile out{std::string(f.size, '\0'), mime_type_for(path)};
    // Goes in as the room in the buffer and comes out as the bytes written. An entry recorded as
    // 1000 bytes that unpacks to 900 decodes successfully but leaves 900 here, and is refused
    // below.
    size_t size = f.size;
    auto rc = BrotliDecoderDecompress(f.brotli.size(), reinterpret_cast<const uint8_t*>(f.brotli.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.bytes.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != f.size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// The views refer to the table's own text; build_app_config copies them into strings.
std::vector<std::string_view> page_file_paths() {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < embedded::kFileCount; ++i) out.push_back(embedded::kFiles[i].path);
  return out;
}

std::vector<std::string> inline_script_hashes() {
  std::vector<std::string> out;
  for (size_t i = 0; i < embedded::kScriptHashCount; ++i) out.emplace_back(embedded::kScriptHashes[i]);
  return out;
}

std::string_view app_icon_png() { return embedded::kAppIcon; }

}  // namespace hv::shell
