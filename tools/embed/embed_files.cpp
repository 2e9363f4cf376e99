// Build-time generator: compresses every file under a folder with Brotli into a C++ table keyed
// by "/relative/path", plus the inline-script hashes for the page's content-security policy and
// the application icon.
//
//   halvane_embed --root DIR --out FILE.cpp [--hashes FILE] [--icon FILE]
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool read_all(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& in, BrotliEncoderMode mode, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

BrotliEncoderMode mode_for(const fs::path& p) {
  auto ext = p.extension().string();
  if (ext == ".woff2" || ext == ".woff" || ext == ".ttf") return BROTLI_MODE_FONT;
  if (ext == ".html" || ext == ".js" || ext == ".css" || ext == ".json" || ext == ".svg" || ext == ".txt")
    return BROTLI_MODE_TEXT;
  return BROTLI_MODE_GENERIC;
}

// Bytes as a C++ string literal, split over lines; three-digit octal escapes never swallow a
// following digit.
void write_literal(std::ostream& os, const std::string& bytes) {
  os << "\"";
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 100) {
      os << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      os << static_cast<char>(c);
      ++col;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      os << buf;
      col += 4;
    }
  }
  os << "\"";
}

std::string cpp_string(const std::string& s) {
  std::ostringstream os;
  write_literal(os, s);
  return os.str();
}

bool is_hash_source(const std::string& s) {
  for (const char* prefix : {"sha256-", "sha384-", "sha512-"}) {
    if (s.rfind(prefix, 0) == 0 && s.size() > 7) {
      return std::all_of(s.begin() + 7, s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
      });
    }
  }
  return false;
}

// One hash source per line, bare ("sha256-…") or quoted ("'sha256-…'"); blank lines skipped.
bool read_hashes(const fs::path& p, std::vector<std::string>& out) {
  std::string text;
  if (!read_all(p, text)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t\r'");
    if (first == std::string::npos) continue;
    auto last = line.find_last_not_of(" \t\r'");
    auto h = line.substr(first, last - first + 1);
    if (!is_hash_source(h)) {
      std::cerr << "halvane_embed: " << p << ": not a script hash: " << h << "\n";
      return false;
    }
    out.push_back(h);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root, out_path, hashes_path, icon_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--root") root = argv[i + 1];
    else if (a == "--out") out_path = argv[i + 1];
    else if (a == "--hashes") hashes_path = argv[i + 1];
    else if (a == "--icon") icon_path = argv[i + 1];
    else {
      std::cerr << "halvane_embed: unknown option " << a << "\n";
      return 2;
    }
  }
  if (root.empty() || out_path.empty()) {
    std::cerr << "usage: halvane_embed --root DIR --out FILE.cpp [--hashes FILE] [--icon FILE]\n";
    return 2;
  }
  std::error_code ec;
  if (!fs::is_regular_file(root / "index.html", ec)) {
    std::cerr << "halvane_embed: " << root << " has no index.html\n";
    return 1;
  }

  std::vector<std::pair<std::string, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    if (!hashes_path.empty() && fs::equivalent(it->path(), hashes_path, ec)) continue;
    files.emplace_back("/" + fs::relative(it->path(), root).generic_string(), it->path());
  }
  if (ec) {
    std::cerr << "halvane_embed: cannot walk " << root << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::vector<std::string> hashes;
  if (!hashes_path.empty() && fs::exists(hashes_path) && !read_hashes(hashes_path, hashes)) return 1;

  std::string icon;
  if (!icon_path.empty() && fs::exists(icon_path) && !read_all(icon_path, icon)) {
    std::cerr << "halvane_embed: cannot read " << icon_path << "\n";
    return 1;
  }

  std::ostringstream os;
  os << "// Generated by halvane_embed from " << root.generic_string() << "; do not edit.\n"
     << "#include \"shell/embedded_table.hpp\"\n\nnamespace hv::shell::embedded {\nnamespace {\n";
  std::vector<size_t> original;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string raw, packed;
    if (!read_all(files[i].second, raw)) {
      std::cerr << "halvane_embed: cannot read " << files[i].second << "\n";
      return 1;
    }
    if (!compress(raw, mode_for(files[i].second), packed)) {
      std::cerr << "halvane_embed: cannot compress " << files[i].second << "\n";
      return 1;
    }
    original.push_back(raw.size());
    os << "constexpr char f" << i << "[] =\n    ";
    write_literal(os, packed);
    os << ";\n";
  }
  os << "constexpr char icon[] =\n    ";
  write_literal(os, icon);
  os << ";\n}  // namespace\n\nconst File kFiles[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    os << "    {" << cpp_string(files[i].first) << ", {f" << i << ", sizeof(f" << i << ") - 1}, " << original[i]
       << "},\n";
  os << "};\nconst size_t kFileCount = " << files.size() << ";\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& h : hashes) os << "    " << cpp_string(h) << ",\n";
  os << "    \"\"};\nconst size_t kScriptHashCount = " << hashes.size() << ";\n\n"
     << "const std::string_view kAppIcon{icon, sizeof(icon) - 1};\n\n}  // namespace hv::shell::embedded\n";

  // Write only on change, so an unchanged page does not rebuild the shell.
  std::string previous;
  if (read_all(out_path, previous) && previous == os.str()) return 0;
  fs::create_directories(out_path.parent_path(), ec);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << os.str();
  if (!out) {
    std::cerr << "halvane_embed: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
