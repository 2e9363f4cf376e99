/*
 * Holds the string rules for names and relative paths that the game-files code relies on. UTF-8 is
 * decoded one code point at a time, and those code points feed the name check and the lower-case
 * path key. Placing a path builds on the name check: a service path is split at "/", each piece
 * must pass, and only then is the whole joined to a base folder. The optional-mod lookup, the
 * pattern matcher and the MD5 and ".part" helpers work on bytes as given and do not fold the case
 * of paths. Nothing here keeps state between calls.
 */
#include "pipeline/paths.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace hv {
namespace {

struct LowerPair {
  char32_t from;
  char32_t to;
};
// One code point whose lower case takes several; only the first `count` entries of `to` are used.
struct LowerMulti {
  char32_t from;
  char32_t to[3];
  int count;
};
// Both ends belong to the range.
struct CpRange {
  char32_t first;
  char32_t last;
};

#include "pipeline/paths_lower.inc"

// Lies above 0x10FFFF, the last Unicode code point, so it cannot be mistaken for a real character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at `i`; kInvalid (advancing one byte) when it is malformed.
char32_t decode_at(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // The length test comes before any continuation byte is read, so a sequence cut off at the end
  // of the text cannot read past it.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kInvalid;
  }
  // Strips the length marker from the lead byte: for C3 A9 the mask is 0x1F, leaving 3, and the
  // loop then gives (3 << 6) | 0x29 = 0xE9.
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is skipped here, because the byte that broke the sequence may start a
    // character itself: E2 41 42 yields kInvalid, then "A", then "B".
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kInvalid;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // A longer spelling of a small code point is refused, so E0 80 AF does not decode to "/".
  // Two-byte sequences need no such test, as their lead byte starts at C2.
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kInvalid;
  }
  i += len;
  return cp;
}

// The table must be sorted and its ranges must not overlap. The search finds the first range that
// starts after `cp`, so only the one before it can hold `cp`; with 10-20 and 30-40, 25 lands on
// 10-20 and fails its upper end.
template <size_t N>
bool in_ranges(const CpRange (&table)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t v, const CpRange& r) { return v < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

bool case_ignorable(char32_t cp) { return in_ranges(kCaseIgnorable, cp); }
bool cased(char32_t cp) { return in_ranges(kCased, cp); }

// Binary search, so the table must be sorted by `from`; a code point without an entry is its own
// lower case.
char32_t lower_single(char32_t cp) {
  auto it = std::lower_bound(std::begin(kLowerSingle), std::end(kLowerSingle), cp,
                             [](const LowerPair& p, char32_t v) { return p.from < v; });
  return it != std::end(kLowerSingle) && it->from == cp ? it->to : cp;
}

// Final_Sigma: a capital sigma ends a word when a cased letter comes before it and none after
// it, case-ignorable characters skipped on both sides.
bool sigma_is_final(const std::vector<char32_t>& cps, size_t at) {
  bool cased_before = false;
  // Testing before the decrement visits at-1 down to 0 without wrapping the unsigned index.
  // Malformed bytes are neither skipped nor cased, so they end the search like any other uncased
  // character.
  for (size_t k = at; k-- > 0;) {
    if (cps[k] != kInvalid && case_ignorable(cps[k])) continue;
    cased_before = cps[k] != kInvalid && cased(cps[k]);
    break;
  }
  if (!cased_before) return false;
  for (size_t k = at + 1; k < cps.size(); ++k) {
    if (cps[k] != kInvalid && case_ignorable(cps[k])) continue;
    return !(cps[k] != kInvalid && cased(cps[k]));
  }
  return true;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Expects the part of a name before its first dot and ignores ASCII case and trailing white space,
// so "con " counts as CON.
bool is_reserved_stem(std::string_view stem_in) {
  if (std::all_of(stem_in.begin(), stem_in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Plain ASCII, the common case: the same test without building code point strings.
    size_t n = stem_in.size();
    while (n > 0 && is_unicode_space(static_cast<unsigned char>(stem_in[n - 1]))) --n;
    // The longest device name, CONOUT$, has 7 characters; this bound also keeps the copy below
    // inside `up`.
    if (n == 0 || n > 7) return false;
    char up[7];
    for (size_t k = 0; k < n; ++k) {
      char c = stem_in[k];
      up[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    std::string_view stem(up, n);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
      if (stem == device) return true;
    return n == 4 && (stem.substr(0, 3) == "COM" || stem.substr(0, 3) == "LPT") && stem[3] >= '0' && stem[3] <= '9';
  }
  // Trailing white space goes; upper-casing is ASCII only.
  std::vector<char32_t> cps;
  for (size_t i = 0; i < stem_in.size();) cps.push_back(decode_at(stem_in, i));
  while (!cps.empty() && is_unicode_space(cps.back())) cps.pop_back();
  if (cps.empty()) return false;
  std::u32string stem;
  for (char32_t c : cps) stem += (c >= 'a' && c <= 'z') ? c - 32 : c;
  for (std::u32string_view device : {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
    if (stem == device) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, U"COM") == 0 || stem.compare(0, 3, U"LPT") == 0)) {
    // Superscript 1, 2 and 3 count as port digits too. Plain digits still matter in this branch,
    // since "COM1" followed by a no-break space is not ASCII yet trims down to COM1.
    char32_t d = stem[3];
    return (d >= '0' && d <= '9') || d == U'\u00B9' || d == U'\u00B2' || d == U'\u00B3';
  }
  return false;
}

}  // namespace

bool is_valid_file_name(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    auto b = static_cast<unsigned char>(name[i]);
    char32_t cp = b < 0x80 ? (++i, b) : decode_at(name, i);
    if (cp == kInvalid) return false;  // not text at all: cannot be a Windows name
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == '/' || cp == '\\') return false;
  }
  if (name == "." || name == "..") return false;
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return false;
  // With a leading dot the part before the first dot is empty, so there is no device name to test;
  // "." and ".." were refused above.
  if (name.front() == '.') return true;
  // Cutting at the first dot, not the last, makes "nul.tar.gz" test as "nul" and be refused.
  return !is_reserved_stem(name.substr(0, name.find('.')));
}

Result<std::filesystem::path, std::string> server_dir(const std::filesystem::path& game_path,
                                                      std::string_view server_name) {
  if (!is_valid_file_name(server_name))
    return fail(fmt::format("Недопустимое имя сервера «{}» для папки игры", server_name));
  // The check above rules out separators and "..", so the name adds exactly one folder below
  // "updates".
  return game_path / "updates" / std::filesystem::path(std::string(server_name));
}

Result<std::filesystem::path, std::string> server_dir(const LauncherConfig& settings, const Server& server) {
  return server_dir(std::filesystem::path(settings.game_path), server.name);
}

bool is_disabled_optional_file(std::string_view path, std::string_view server_id,
                               const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings) {
  if (categories == nullptr) return false;
  const SavedModState* saved = nullptr;
  for (const auto& s : settings.optional_mods_state)
    if (s.server_id == server_id) {
      saved = &s;
      break;
    }
  if (saved == nullptr) return false;
  // Exact byte comparison: `path` must be spelled as in the mod's file list, not in its normalized
  // form.
  auto lists = [&](const OptionalMod& mod) { return std::find(mod.files.begin(), mod.files.end(), path) != mod.files.end(); };
  for (const auto& category : *categories) {
    const CategoryState* state = nullptr;
    for (const auto& cs : saved->category_states)
      if (cs.category_id == category.id) {
        state = &cs;
        break;
      }
    // A category without a saved entry disables nothing; the mods' defaults count only when the
    // entry exists but holds no choice.
    if (state == nullptr) continue;
    for (const auto& mod : category.mods) {
      bool disabled = false;
      bool off_by_default = mod.enabled_default == false;  // an absent flag is not "off"
      if (category.type == "multiple") {
        // A list that is present but empty is still an explicit choice and switches off every mod
        // of the category.
        disabled = state->enabled_mods
                       ? std::find(state->enabled_mods->begin(), state->enabled_mods->end(), mod.id) ==
                             state->enabled_mods->end()
                       : off_by_default;
      } else if (category.type == "single") {
        disabled = state->selected_mod_id ? *state->selected_mod_id != mod.id : off_by_default;
      }
      // One switched-off mod that lists the path is enough, even if an enabled mod lists it as
      // well. Categories of any other type leave `disabled` false.
      if (disabled && lists(mod)) return true;
    }
  }
  return false;
}

bool is_safe_service_path(std::string_view service_path) {
  size_t start = 0;
  while (true) {
    size_t slash = service_path.find('/', start);
    std::string_view piece = service_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // An empty piece is not a valid name, so an empty path, a leading or trailing "/" and "a//b"
    // are all refused.
    if (!is_valid_file_name(piece)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view service_path) {
  if (!is_safe_service_path(service_path)) return std::nullopt;
  // Every piece is a plain name, so the whole path appended at once places the same pieces (with
  // the platform's separator) as appending them one by one, at a fraction of the cost.
#ifdef _WIN32
  return base / std::filesystem::path(std::string(service_path)).make_preferred();
#else
  std::string joined = base.native();
  // An empty base gets no separator, as that would turn the relative result into an absolute path.
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(service_path);
  return std::filesystem::path(std::move(joined));
#endif
}

std::string normalize_rel_path(std::string_view path) {
  // Plain ASCII (nearly every game file): the full mapping is A-Z to a-z there.
  if (std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(path);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      } else if (c == '\\') {
        c = '/';
      }
    }
    return out;
  }
  std::vector<char32_t> cps;
  std::vector<std::pair<size_t, size_t>> spans;  // byte span of each decoded unit
  for (size_t i = 0; i < path.size();) {
    size_t from = i;
    cps.push_back(decode_at(path, i));
    spans.emplace_back(from, i - from);
  }
  std::string out;
  out.reserve(path.size());
  for (size_t k = 0; k < cps.size(); ++k) {
    char32_t cp = cps[k];
    if (cp == kInvalid) {
      // Copying the original bytes keeps paths that differ only in malformed bytes from sharing
      // one key.
      out.append(path.substr(spans[k].first, spans[k].second));
    } else if (cp == '\\') {
      out += '/';
    } else if (cp == 0x03A3) {
      // Lower-case sigma depends on its place in the word, which is why the whole path is decoded
      // before any output: the last letter of "ΟΔΟΣ" becomes "ς", a sigma inside a word "σ".
      append_utf8(out, sigma_is_final(cps, k) ? 0x03C2 : 0x03C3);
    } else {
      auto multi = std::find_if(std::begin(kLowerMulti), std::end(kLowerMulti),
                                [&](const LowerMulti& m) { return m.from == cp; });
      if (multi != std::end(kLowerMulti)) {
        for (int j = 0; j < multi->count; ++j) append_utf8(out, multi->to[j]);
      } else {
        append_utf8(out, lower_single(cp));
      }
    }
  }
  return out;
}

namespace {
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test must come first, or the subtraction would wrap for a text shorter than the suffix.
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool matches_one(std::string_view path, std::string_view p) {
  if (path == p) return true;
  // The slash stays part of the prefix: "mods/" matches "mods/a.jar" but neither "mods" nor
  // "mods2/a.jar".
  if (!p.empty() && p.back() == '/' && starts_with(path, p)) return true;
  size_t first = p.find('*');
  if (first == std::string_view::npos) return false;
  size_t last = p.rfind('*');
  std::string_view head = p.substr(0, first);
  std::string_view tail = p.substr(last + 1);
  bool lead = p.front() == '*';
  bool trail = p.back() == '*';
  if (lead && trail) {
    // Runs of stars at the ends count as one, so "**cache**" looks for "cache" anywhere in the
    // path.
    size_t b = p.find_first_not_of('*');
    if (b == std::string_view::npos) return true;  // stars only
    size_t e = p.find_last_not_of('*');
    return path.find(p.substr(b, e - b + 1)) != std::string_view::npos;
  }
  // A star also spans "/", so "*.jar" matches "mods/a.jar".
  if (lead) return ends_with(path, tail);
  if (trail) return starts_with(path, head);
  return starts_with(path, head) && ends_with(path, tail);
}
}  // namespace

bool matches_pattern(std::string_view path, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matches_one(path, p); });
}

// Lower-casing gives equal digests equal text; anything malformed becomes none, just like an
// absent digest.
std::optional<std::string> normalize_md5(std::optional<std::string_view> text) {
  if (!text || text->size() != 32) return std::nullopt;
  std::string out(*text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace hv

namespace hv {

// "mods/a.jar.part" gives "mods/a.jar". The suffix test is case-sensitive, and the result is a
// view into the caller's text, valid only as long as that text lives.
std::optional<std::string_view> partial_file_owner(std::string_view path) {
  constexpr std::string_view kPart = ".part";
  if (!path.ends_with(kPart)) return std::nullopt;
  return path.substr(0, path.size() - kPart.size());
}

}  // namespace hv
