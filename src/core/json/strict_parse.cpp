#include "core/json/strict_parse.hpp"

#include <list>
#include <unordered_set>
#include <vector>

namespace hv::json {

namespace {

// The parser's message without the text it had read ("; last read: '...'"), which may be any
// part of the input, a token or a password among them; the position says where the fault is.
// What follows the excerpt is kept only when it is one of the parser's own "; expected ..."
// texts, so nothing of the input can survive.
std::string without_input_excerpt(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (auto pos = message.find("] "); message.rfind("[json.exception.", 0) == 0 && pos != std::string::npos)
    message.erase(0, pos + 2);
  constexpr std::string_view kExcerpt = "; last read: '";
  size_t from = message.find(kExcerpt);
  if (from == std::string::npos) return message;
  static constexpr std::string_view kExpected[] = {
      "'[', '{', or a literal", "end of input", "string literal", "number literal", "true literal",
      "false literal", "null literal", "'['", "'{'", "']'", "'}'", "':'", "','", "<parse error>",
      "<uninitialized>", "unknown token"};
  std::string_view rest = std::string_view(message).substr(from);
  std::string tail;
  for (std::string_view name : kExpected) {
    std::string suffix = "'; expected " + std::string(name);
    if (rest.size() > kExcerpt.size() + suffix.size() - 1 && rest.ends_with(suffix)) {
      tail = suffix.substr(1);
      break;
    }
  }
  message.erase(from);
  return message + tail;
}

// Where the container that opens level kMaxDepth + 1 starts, as the parser counts lines and
// columns (from 1, columns in bytes). Only called for a text the parser read without fault up to
// that container, so a plain scan of strings and brackets finds it.
std::pair<size_t, size_t> too_deep_position(std::string_view text) {
  size_t depth = 0, line = 1, line_start = 0;
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth) return {line, i - line_start + 1};
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return {line, text.size() - line_start};
}

class Builder {
 public:
  explicit Builder(DuplicateKeys& dups) : dups_(dups) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    Frame& top = frames_.back();
    auto& object = top.node->get_ref<Json::object_t&>();
    top.key_repeated = holds_key(top, object, k);
    if (top.key_repeated && !top.discarding) dups_.emplace(&object, k);
    top.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = without_input_excerpt(ex.what());
    return false;
  }

  Json root;
  std::string error;
  bool too_deep = false;

 private:
  // Objects up to this many keys are searched key by key; a larger one gets an index, so that
  // an object of many keys costs no more than their text.
  static constexpr size_t kIndexFrom = 16;

  struct Frame {
    Json* node;
    bool discarding;  // inside the second value of a repeated key
    std::string key;
    bool key_repeated = false;
    std::unordered_set<std::string> index;  // every key of a large object
  };

  static bool holds_key(Frame& top, const Json::object_t& object, const std::string& k) {
    if (top.index.empty()) {
      if (object.size() < kIndexFrom) {
        for (const auto& entry : object)
          if (entry.first == k) return true;
        return false;
      }
      for (const auto& entry : object) top.index.insert(entry.first);
    }
    return top.index.count(k) > 0;
  }

  // Stores a value in the current container; returns where it now lives.
  Json* place(Json&& v, bool& discarding) {
    if (frames_.empty()) {
      root = std::move(v);
      discarding = false;
      return &root;
    }
    Frame& top = frames_.back();
    discarding = top.discarding;
    if (top.node->is_array()) {
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    if (top.key_repeated) {
      discarding = true;
      scratch_.push_back(std::move(v));
      return &scratch_.back();
    }
    // The key is known to be new: appended without the map's own search for it.
    if (!top.index.empty()) top.index.insert(top.key);
    auto& entries = static_cast<Json::object_t::Container&>(top.node->get_ref<Json::object_t&>());
    entries.emplace_back(std::move(top.key), std::move(v));
    return &entries.back().second;
  }

  bool put(Json&& v) {
    bool discarding = false;
    place(std::move(v), discarding);
    return true;
  }

  bool open(Json&& container) {
    if (frames_.size() >= kMaxDepth) {
      too_deep = true;
      return false;
    }
    bool discarding = false;
    Json* node = place(std::move(container), discarding);
    frames_.push_back(Frame{node, discarding, {}, false, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  DuplicateKeys& dups_;
  std::vector<Frame> frames_;
  std::list<Json> scratch_;
};

}  // namespace

Result<ParsedJson, std::string> parse_strict(std::string_view text) {
  ParsedJson out;
  Builder b(out.duplicates);
  bool ok = Json::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json, true);
  if (!ok && b.too_deep) {
    auto [line, column] = too_deep_position(text);
    return fail("parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                ": nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  if (!ok) return fail(b.error.empty() ? std::string("invalid JSON") : b.error);
  out.value = std::move(b.root);
  return out;
}

}  // namespace hv::json
