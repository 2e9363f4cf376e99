/*
 * Splits path text into typed components and turns them into lower-case keys, without touching the
 * disk. path_components lets parse_windows_prefix take a drive, share or device prefix, then looks
 * for a root or a leading dot, and cuts the rest at separators. Each component records the offset
 * where it ends, which split_last_name uses to cut the parent out of the original text.
 * component_key gives the plain and verbatim spellings of a drive or share the same key, so
 * callers can compare paths by comparing key lists.
 */
#include "system/path_keys.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace hv {
namespace {

using Kind = PathComponent::Kind;
using Prefix = PathComponent::Prefix;

bool is_sep(char c, PathSyntax syntax) { return c == '/' || (syntax == PathSyntax::Windows && c == '\\'); }

// Compares the start of `s` with `pattern`, a forward slash counting as a backslash.
bool starts_with_loose(std::string_view s, std::string_view pattern) {
  if (s.size() < pattern.size()) return false;
  // Only `s` is converted, so the pattern itself has to be written with backslashes.
  for (size_t i = 0; i < pattern.size(); ++i)
    if ((s[i] == '/' ? '\\' : s[i]) != pattern[i]) return false;
  return true;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text up to the next separator, and what follows that separator.
std::pair<std::string_view, std::string_view> next_part(std::string_view s, bool verbatim) {
  // In a verbatim path only a backslash separates; a forward slash stays part of the name.
  auto pos = std::find_if(s.begin(), s.end(), [&](char c) { return c == '\\' || (!verbatim && c == '/'); });
  if (pos == s.end()) return {s, {}};
  auto i = static_cast<size_t>(pos - s.begin());
  return {s.substr(0, i), s.substr(i + 1)};
}

struct ParsedPrefix {
  PathComponent component;
  size_t length = 0;
  bool verbatim = false;
};

// Gives nothing for a path without a prefix, and also for a double separator that lacks a server
// or a share. `length` covers the prefix alone, so the caller resumes right after it.
std::optional<ParsedPrefix> parse_windows_prefix(std::string_view path) {
  ParsedPrefix p;
  p.component.kind = Kind::Prefix;
  auto& c = p.component;
  if (starts_with_loose(path, "\\\\")) {
    auto rest = path.substr(2);
    // A forward slash among the first eight characters rules out the verbatim forms: //?/C:/x is
    // read as a share, with server "?" and share "C:".
    bool has_slash = path.substr(0, 8).find('/') != std::string_view::npos;
    if (starts_with_loose(rest, "?\\") && !has_slash) {
      p.verbatim = true;
      auto body = rest.substr(2);
      if (body.substr(0, 4) == "UNC\\") {
        auto [server, after] = next_part(body.substr(4), true);
        auto [share, _] = next_part(after, true);
        c.prefix = Prefix::VerbatimUnc;
        c.text = server;
        c.share = share;
        // Eight is the fixed start up to and including the backslash after UNC. Server "srv" and
        // share "data" give 8 + 3 + 1 + 4 = 16.
        p.length = 8 + server.size() + (share.empty() ? 0 : 1 + share.size());
      } else if (body.size() >= 2 && is_ascii_alpha(body[0]) && body[1] == ':' &&
                 (body.size() == 2 || body[2] == '\\')) {
        c.prefix = Prefix::VerbatimDisk;
        c.text = std::string(1, body[0]);
        // Four fixed characters, the letter and the colon; a backslash after them is left for the
        // root check in path_components.
        p.length = 6;
      } else {
        auto [name, _] = next_part(body, true);
        c.prefix = Prefix::Verbatim;
        c.text = name;
        p.length = 4 + name.size();
      }
      return p;
    }
    if (starts_with_loose(rest, ".\\")) {
      auto [name, _] = next_part(rest.substr(2), false);
      c.prefix = Prefix::DeviceNs;
      c.text = name;
      p.length = 4 + name.size();
      return p;
    }
    auto [server, after] = next_part(rest, false);
    auto [share, _] = next_part(after, false);
    if (server.empty() || share.empty()) return std::nullopt;
    c.prefix = Prefix::Unc;
    c.text = server;
    c.share = share;
    p.length = 2 + server.size() + 1 + share.size();
    return p;
  }
  if (path.size() >= 2 && is_ascii_alpha(path[0]) && path[1] == ':') {
    c.prefix = Prefix::Disk;
    c.text = std::string(1, path[0]);
    p.length = 2;
    return p;
  }
  return std::nullopt;
}

std::string ascii_lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Decodes one UTF-8 code point at `i`; false for a malformed sequence.
bool decode_utf8(std::string_view s, size_t& i, uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length, as 0xD1 gives 2; zero marks a byte that
  // cannot start a sequence.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return false;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) return false;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // `i` moves only once the whole sequence has passed, so a failure leaves it in place.
  i += len;
  return true;
}

bool is_unicode_whitespace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax) {
  std::vector<PathComponent> out;
  size_t pos = 0;
  bool verbatim = false;
  std::optional<Prefix> prefix;
  if (syntax == PathSyntax::Windows) {
    if (auto p = parse_windows_prefix(path)) {
      p->component.end = p->length;
      prefix = p->component.prefix;
      verbatim = p->verbatim;
      pos = p->length;
      out.push_back(std::move(p->component));
    }
  }
  const bool physical_root = pos < path.size() && is_sep(path[pos], syntax);
  // A bare share still gets a root, one that takes up no text. A bare drive does not, so C:foo has
  // the keys "c:" and "foo", while C:/foo has "c:", "/" and "foo".
  if (physical_root) {
    ++pos;
    out.push_back({Kind::RootDir, Prefix::None, {}, {}, pos});
  } else if (prefix && !verbatim && *prefix != Prefix::Disk) {
    out.push_back({Kind::RootDir, Prefix::None, {}, {}, pos});  // a share or device is rooted
  } else if (!prefix && pos < path.size() && path[pos] == '.' &&
             (pos + 1 == path.size() || is_sep(path[pos + 1], syntax))) {
    // With the leading dot kept, split_last_name refuses "." alone but gives "./a" the parent ".".
    ++pos;
    out.push_back({Kind::CurDir, Prefix::None, {}, {}, pos});
  }
  auto body_sep = [&](char c) { return verbatim ? c == '\\' : is_sep(c, syntax); };
  while (pos < path.size()) {
    size_t start = pos;
    while (pos < path.size() && !body_sep(path[pos])) ++pos;
    std::string_view part = path.substr(start, pos - start);
    // Recorded, not resolved: the text alone cannot tell where ".." leads when the name before it
    // is a symbolic link.
    if (part == "..") {
      out.push_back({Kind::ParentDir, Prefix::None, {}, {}, pos});
    } else if (part == ".") {
      if (verbatim) out.push_back({Kind::CurDir, Prefix::None, {}, {}, pos});
    } else if (!part.empty()) {
      out.push_back({Kind::Normal, Prefix::None, std::string(part), {}, pos});
    }
    if (pos < path.size()) ++pos;  // the separator
  }
  return out;
}

std::optional<std::string> component_key(const PathComponent& c) {
  switch (c.kind) {
    case Kind::CurDir:
    case Kind::ParentDir: return std::nullopt;
    case Kind::RootDir: return std::string("/");
    case Kind::Normal: return unicode_lower(c.text);
    case Kind::Prefix:
      switch (c.prefix) {
        case Prefix::Disk:
        case Prefix::VerbatimDisk: return ascii_lower(c.text) + ":";
        case Prefix::Unc:
        // Server and share make one key, so a whole share counts as a single step when key lists
        // are measured.
        case Prefix::VerbatimUnc: return unicode_lower("//" + c.text + "/" + c.share);
        case Prefix::DeviceNs: return unicode_lower("//./" + c.text);
        case Prefix::Verbatim: return unicode_lower(c.text);
        case Prefix::None: break;
      }
      break;
  }
  return std::nullopt;
}

std::vector<std::string> path_component_keys(std::string_view path, PathSyntax syntax) {
  std::vector<std::string> keys;
  for (const auto& c : path_components(path, syntax))
    if (auto k = component_key(c)) keys.push_back(std::move(*k));
  return keys;
}

std::optional<ParentAndName> split_last_name(std::string_view path, PathSyntax syntax) {
  auto comps = path_components(path, syntax);
  if (comps.empty() || comps.back().kind != Kind::Normal) return std::nullopt;
  // The parent stops where the previous component ends, which drops the separators in between: in
  // /usr//lib, "usr" ends at offset 4 and the parent is /usr.
  size_t parent_end = comps.size() >= 2 ? comps[comps.size() - 2].end : 0;
  return ParentAndName{std::string(path.substr(0, parent_end)), comps.back().text};
}

std::string join_path_text(std::string_view base, std::string_view name, PathSyntax syntax) {
  std::string out(base);
  // A separator after an empty base would turn a relative name into a rooted path, and a base such
  // as "/" already ends in one.
  if (!out.empty() && !is_sep(out.back(), syntax)) out += syntax == PathSyntax::Windows ? '\\' : '/';
  out += name;
  return out;
}

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  // The repaired copy ends with a NUL, so -1 can stand for its length. Both strings are GLib
  // allocations, freed once `out` holds its own copy.
  gchar* lower = g_utf8_strdown(valid, -1);
  std::string out(lower);
  g_free(lower);
  g_free(valid);
  return out;
}

bool is_blank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    // decode_utf8 advances `i`, which ends the loop; malformed bytes count as content, so such
    // text is not blank.
    if (!decode_utf8(text, i, cp) || !is_unicode_whitespace(cp)) return false;
  }
  return true;
}

}  // namespace hv
