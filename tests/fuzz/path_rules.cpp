// Fuzz target: the path rules of the game folder. A service path either is refused or lands
// inside the base folder through valid names only; the path key and the MD5 normal form are
// stable; the pattern matcher agrees with itself over lists.
#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app_data.hpp"
#include "pipeline/paths.hpp"
#include "record_fuzz.hpp"

using hv::fuzz::broken;
namespace fs = std::filesystem;

namespace {

// A refusal is an acceptable answer. Only an accepted name is examined, and it must be a single
// path component: no separator of either kind, no dot name and no NUL.
void check_name(const std::string& name) {
  if (!hv::is_valid_file_name(name)) return;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    broken("an unusable name accepted", name);
}

void check_join(const std::string& service_path) {
  const fs::path base = "/game/updates/Main";
  auto joined = hv::safe_join(base, service_path);
  if (!joined) return;
  // The comparison is purely lexical, so the base folder need not exist. A file at Main/mods/a.jar
  // gives mods/a.jar, one in a sibling folder gives ../Other, and the base itself gives a lone
  // dot; the loop below rejects the last two.
  const fs::path rel = joined->lexically_relative(base);
  if (rel.empty() || rel.is_absolute()) broken("joined path not below the base", joined->string());
  for (const auto& part : rel) {
    if (part == ".." || part == "." || !hv::is_valid_file_name(part.string()))
      broken("joined path holds a bad piece", joined->string());
  }
  // In normal form, folding the path later cannot change where it points.
  if (joined->lexically_normal() != *joined) broken("joined path is not in normal form", joined->string());
}

// Taking the key of a key must give the same key, so it does not matter whether a caller passes a
// raw path or a finished key. UTF-8 is demanded of the key only if the input had it, and the
// upper-case check covers ASCII letters alone.
void check_key(const std::string& path) {
  const std::string key = hv::normalize_rel_path(path);
  if (key.find('\\') != std::string::npos) broken("path key keeps a backslash", key);
  if (hv::normalize_rel_path(key) != key) broken("path key changes when taken again", path);
  if (hv::is_valid_utf8(path) && !hv::is_valid_utf8(key)) broken("path key broke the UTF-8", path);
  for (char c : key)
    if (c >= 'A' && c <= 'Z') broken("path key keeps an upper-case letter", key);
}

void check_md5(const std::string& text) {
  auto md5 = hv::normalize_md5(text);
  if (!md5) return;
  // The length comes first because the loop below indexes 32 characters.
  if (md5->size() != 32) broken("digest of the wrong length", *md5);
  for (size_t i = 0; i < 32; ++i) {
    char c = (*md5)[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) broken("digest not lower-case hex", *md5);
    char o = text[i];
    // Only the case of A to F may change: for 'C', 'C' - 'A' + 'a' gives 'c'.
    if (o != c && !(o >= 'A' && o <= 'F' && o - 'A' + 'a' == c)) broken("digest differs from its text", text);
  }
  if (hv::normalize_md5(*md5) != md5) broken("digest changes when taken again", *md5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = in.ConsumeRandomLengthString(256);
  std::vector<std::string> patterns;
  while (in.remaining_bytes() > 0 && patterns.size() < 8) patterns.push_back(in.ConsumeRandomLengthString(64));

  check_name(path);
  check_join(path);
  check_key(path);
  check_md5(path);

  if (!hv::matches_pattern(path, {path})) broken("a path does not match itself", path);
  if (!hv::matches_pattern(path, {"*"})) broken("a path does not match a lone star", path);
  // An empty list matches nothing, which agrees with any starting as false below.
  if (hv::matches_pattern(path, {})) broken("a path matches no patterns", path);
  bool any = false;
  for (const auto& p : patterns) {
    check_name(p);
    check_join(p);
    check_key(p);
    // Once one pattern has matched, the matcher is skipped for the rest, but their name, join and
    // key checks above still run.
    any = any || hv::matches_pattern(path, {p});
  }
  // A list must match exactly when at least one of its patterns does alone.
  if (hv::matches_pattern(path, patterns) != any) broken("a list matches unlike its members", path);
  return 0;
}
