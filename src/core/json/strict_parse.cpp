#include "core/json/strict_parse.hpp"

#include <list>
#include <vector>

namespace hv::json {

std::string location_segment(std::string_view key) {
  return std::to_string(key.size()) + ':' + std::string(key);
}
std::string location_segment(size_t index) { return '#' + std::to_string(index); }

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
    top.key = k;
    top.key_repeated = top.node->contains(k);
    if (top.key_repeated && !top.discarding) dups_.emplace(top.location, k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = without_input_excerpt(ex.what());
    return false;
  }

  Json root;
  std::string error;

 private:
  struct Frame {
    Json* node;
    std::string location;
    bool discarding;  // inside the second value of a repeated key
    std::string key;
    bool key_repeated = false;
  };

  // Stores a value in the current container; returns where it now lives and, for a container
  // (the only values whose keys are checked), its location.
  std::pair<Json*, std::string> place(Json&& v, bool& discarding, bool want_location) {
    if (frames_.empty()) {
      root = std::move(v);
      discarding = false;
      return {&root, std::string()};
    }
    Frame& top = frames_.back();
    discarding = top.discarding;
    if (top.node->is_array()) {
      auto loc = want_location ? top.location + location_segment(top.node->size()) : std::string();
      top.node->push_back(std::move(v));
      return {&top.node->back(), loc};
    }
    auto loc = want_location ? top.location + location_segment(top.key) : std::string();
    if (top.key_repeated) {
      discarding = true;
      scratch_.push_back(std::move(v));
      return {&scratch_.back(), loc};
    }
    auto& slot = (*top.node)[top.key];
    slot = std::move(v);
    return {&slot, loc};
  }

  bool put(Json&& v) {
    bool discarding = false;
    place(std::move(v), discarding, false);
    return true;
  }

  bool open(Json&& container) {
    bool discarding = false;
    auto [node, loc] = place(std::move(container), discarding, true);
    frames_.push_back(Frame{node, std::move(loc), discarding, {}, false});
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
  if (!ok) return fail(b.error.empty() ? std::string("invalid JSON") : b.error);
  out.value = std::move(b.root);
  return out;
}

}  // namespace hv::json
