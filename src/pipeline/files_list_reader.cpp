// The fast reader of the service's file list: one pass over the text that checks it as JSON
// (structure, strings with their escapes and UTF-8, numbers, literals) and fills the records as
// it goes, with no document tree and no memory but the records'. It takes only what the strict
// reader would read to the same records; anything else (a field given twice, a wrong type, a
// missing field, a number outside the plain forms, any malformed text) gives nothing, and the
// strict reader then reads the text and words its refusal.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "pipeline/plan.hpp"

namespace hv::json {
namespace {

// A size above this one cannot take another digit.
constexpr uint64_t kMaxTenth = UINT64_MAX / 10;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  char peek() {
    skip_ws();
    return p_ == end_ ? '\0' : *p_;
  }
  bool at_end() {
    skip_ws();
    return p_ == end_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  // A string into `out` (nullptr: checked only).
  bool string(std::string* out) {
    if (!take('"')) return false;
    if (out) out->clear();
    for (;;) {
      const char* run = p_;
      p_ = plain_run(p_);
      if (out) out->append(run, p_);
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!utf8_sequence(out)) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  // An object key: a view of the text itself when it has no escapes, else its unescaped copy
  // in `buffer`.
  bool key(std::string_view& out, std::string& buffer) {
    if (peek() != '"') return false;
    const char* start = p_ + 1;
    const char* q = plain_run(start);
    if (q != end_ && *q == '"') {
      out = std::string_view(start, static_cast<size_t>(q - start));
      p_ = q + 1;
      return true;
    }
    if (!string(&buffer)) return false;
    out = buffer;
    return true;
  }

  // A size: digits only (or "-0"), at most 2^64-1.
  bool size(uint64_t& out) {
    skip_ws();
    if (p_ != end_ && *p_ == '-') {
      if (end_ - p_ < 2 || p_[1] != '0') return false;
      p_ += 2;
      out = 0;
    } else {
      if (p_ == end_ || !digit(*p_)) return false;
      if (*p_ == '0') {
        ++p_;
        out = 0;
      } else {
        uint64_t v = 0;
        for (; p_ != end_ && digit(*p_); ++p_) {
          uint64_t d = static_cast<uint64_t>(*p_ - '0');
          if (v > kMaxTenth || (v == kMaxTenth && d > UINT64_MAX % 10)) return false;
          v = v * 10 + d;
        }
        out = v;
      }
    }
    // A fraction, an exponent or a digit after a leading zero is no size.
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E' && !digit(*p_));
  }

  bool literal(std::string_view word) {
    skip_ws();
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Any value, checked and dropped; `level` is the nesting level it has when it is a container
  // (the outermost container is level 1). Deeper containers are left to the strict reader, which
  // refuses them with its own message.
  bool skip_value(size_t level) {
    char c = peek();
    if ((c == '[' || c == '{') && level > kMaxDepth) return false;
    switch (c) {
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '[': {
        ++p_;
        if (take(']')) return true;
        do {
          if (!skip_value(level + 1)) return false;
        } while (take(','));
        return take(']');
      }
      case '{': {
        ++p_;
        if (take('}')) return true;
        do {
          if (!string(nullptr) || !take(':') || !skip_value(level + 1)) return false;
        } while (take(','));
        return take('}');
      }
      default: return number();
    }
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  static bool plain(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
  }
  // Eight bytes at once: none is a quote, a backslash, a control character or non-ASCII.
  static bool plain8(const char* p) {
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    auto has_zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
    uint64_t special = ((v - ones * 0x20) & ~v & highs) | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\')) |
                       (v & highs);
    return special == 0;
  }
  // The end of the bytes from q on that a string holds as they are.
  const char* plain_run(const char* q) const {
    while (end_ - q >= 8 && plain8(q)) q += 8;
    while (q != end_ && plain(*q)) ++q;
    return q;
  }

  // Any JSON number. Very long mantissas and exponents of three digits or more are left to
  // the strict reader, so that no number here could be out of a double's range.
  bool number() {
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* digits = p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ - digits > 200) return false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* exp = p_;
      while (p_ != end_ && digit(*p_)) ++p_;
      if (p_ == exp || p_ - exp > 2) return false;
    }
    return true;
  }

  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return false;
      out = out << 4 | static_cast<uint32_t>(d);
    }
    p_ += 4;
    return true;
  }

  bool escape(std::string* out) {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    char c = *p_++;
    char plain_char = 0;
    switch (c) {
      case '"': plain_char = '"'; break;
      case '\\': plain_char = '\\'; break;
      case '/': plain_char = '/'; break;
      case 'b': plain_char = '\b'; break;
      case 'f': plain_char = '\f'; break;
      case 'n': plain_char = '\n'; break;
      case 'r': plain_char = '\r'; break;
      case 't': plain_char = '\t'; break;
      case 'u': {
        uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        return true;
      }
      default: return false;
    }
    if (out) *out += plain_char;
    return true;
  }

  // One multi-byte UTF-8 character, well-formed (no overlong forms, surrogates or values
  // above U+10FFFF).
  bool utf8_sequence(std::string* out) {
    auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    unsigned char lead = byte(0);
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < n) return false;
    if (byte(1) < lo || byte(1) > hi) return false;
    for (int i = 2; i < n; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    if (out) out->append(p_, static_cast<size_t>(n));
    p_ += n;
    return true;
  }

  const char* p_;
  const char* end_;
};

bool read_hash(Scanner& s, std::optional<std::string>& out) {
  if (s.peek() == 'n') {
    out.reset();
    return s.literal("null");
  }
  return s.string(&out.emplace());
}

// Object form: each of the record's keys at most once, the required ones present, every other
// key's value checked and skipped.
bool read_entry_object(Scanner& s, FileInfo& out, std::string& buffer) {
  std::array<bool, 3> seen{};
  if (s.take('}')) return false;  // path and size are required
  std::string_view key;
  do {
    if (!s.key(key, buffer) || !s.take(':')) return false;
    size_t i = key == "path" ? 0 : key == "size" ? 1 : key == "hash" ? 2 : seen.size();
    if (i == seen.size()) {
      if (!s.skip_value(4)) return false;  // list, files, entry, value
      continue;
    }
    if (seen[i]) return false;
    seen[i] = true;
    bool ok = i == 0 ? s.string(&out.path) : i == 1 ? s.size(out.size) : read_hash(s, out.hash);
    if (!ok) return false;
  } while (s.take(','));
  return s.take('}') && seen[0] && seen[1];
}

// Array form: path, size and, optionally, the hash.
bool read_entry_array(Scanner& s, FileInfo& out) {
  if (!s.string(&out.path) || !s.take(',') || !s.size(out.size)) return false;
  if (s.take(',') && !read_hash(s, out.hash)) return false;
  return s.take(']');
}

bool read_files(Scanner& s, std::vector<FileInfo>& out, size_t text_size) {
  if (!s.take('[')) return false;
  out.clear();
  // An entry takes some 20 bytes at the least: room for all of them at once.
  out.reserve(std::min<size_t>(text_size / 20, 1u << 22));
  if (s.take(']')) return true;
  std::string buffer;
  do {
    FileInfo& entry = out.emplace_back();
    bool ok = s.take('{') ? read_entry_object(s, entry, buffer) : s.take('[') && read_entry_array(s, entry);
    if (!ok) return false;
  } while (s.take(','));
  return s.take(']');
}

bool read_list(Scanner& s, FilesListResponse& out, size_t text_size) {
  if (s.take('[')) {
    return s.string(&out.base_url) && s.take(',') && read_files(s, out.files, text_size) && s.take(']');
  }
  if (!s.take('{')) return false;
  bool have_base = false, have_files = false;
  if (s.take('}')) return false;
  std::string buffer;
  std::string_view key;
  do {
    if (!s.key(key, buffer) || !s.take(':')) return false;
    bool ok = true;
    if (key == "base_url") {
      ok = !have_base && s.string(&out.base_url);
      have_base = true;
    } else if (key == "files") {
      ok = !have_files && read_files(s, out.files, text_size);
      have_files = true;
    } else {
      ok = s.skip_value(2);
    }
    if (!ok) return false;
  } while (s.take(','));
  return s.take('}') && have_base && have_files;
}

}  // namespace

std::optional<FilesListResponse> FastReader<FilesListResponse>::read(std::string_view text) {
  Scanner s(text);
  FilesListResponse out;
  if (!read_list(s, out, text.size()) || !s.at_end()) return std::nullopt;
  return out;
}

}  // namespace hv::json
