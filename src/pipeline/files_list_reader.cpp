// The fast reader of the service's file list: simdjson validates the whole text (structure,
// UTF-8, escapes, numbers) and the records are filled straight from its tape. It takes only
// what the strict reader would read to the same records; anything else (a field given twice, a
// wrong type, a missing field, a number simdjson will not hold, any text simdjson refuses)
// gives nothing, and the strict reader then reads the text and words its refusal.
#include <simdjson.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/plan.hpp"

namespace hv::json {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool take_string(element e, std::string& out) {
  std::string_view s;
  if (e.get_string().get(s) != simdjson::SUCCESS) return false;
  out.assign(s.data(), s.size());
  return true;
}

// A size: any JSON integer from 0 to 2^64-1; fractions and exponents are not sizes.
bool take_size(element e, uint64_t& out) {
  switch (e.type()) {
    case element_type::UINT64: return e.get_uint64().get(out) == simdjson::SUCCESS;
    case element_type::INT64: {
      int64_t v = 0;
      if (e.get_int64().get(v) != simdjson::SUCCESS || v < 0) return false;
      out = static_cast<uint64_t>(v);
      return true;
    }
    default: return false;
  }
}

bool take_hash(element e, std::optional<std::string>& out) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!take_string(e, text)) return false;
  out = std::move(text);
  return true;
}

// Object form: each of the record's keys at most once, the required ones present, every other
// key skipped (simdjson has already checked its value is well-formed).
bool read_entry_object(simdjson::dom::object object, FileInfo& out) {
  std::array<bool, 3> seen{};
  for (auto field : object) {
    size_t i = field.key == "path" ? 0 : field.key == "size" ? 1 : field.key == "hash" ? 2 : seen.size();
    if (i == seen.size()) continue;
    if (seen[i]) return false;
    seen[i] = true;
    bool ok = i == 0 ? take_string(field.value, out.path)
              : i == 1 ? take_size(field.value, out.size)
                       : take_hash(field.value, out.hash);
    if (!ok) return false;
  }
  if (!seen[0] || !seen[1]) return false;
  if (!seen[2]) out.hash.reset();
  return true;
}

// Array form: path, size and, optionally, the hash.
bool read_entry_array(simdjson::dom::array array, FileInfo& out) {
  size_t n = array.size();
  if (n < 2 || n > 3) return false;
  auto it = array.begin();
  if (!take_string(*it, out.path) || !take_size(*++it, out.size)) return false;
  if (n == 2) {
    out.hash.reset();
    return true;
  }
  return take_hash(*++it, out.hash);
}

bool read_entry(element e, FileInfo& out) {
  switch (e.type()) {
    case element_type::OBJECT: return read_entry_object(e.get_object().value_unsafe(), out);
    case element_type::ARRAY: return read_entry_array(e.get_array().value_unsafe(), out);
    default: return false;
  }
}

bool read_files(element e, std::vector<FileInfo>& out) {
  simdjson::dom::array array;
  if (e.get_array().get(array) != simdjson::SUCCESS) return false;
  out.clear();
  out.reserve(array.size());
  for (element item : array) {
    if (!read_entry(item, out.emplace_back())) return false;
  }
  return true;
}

bool read_list(element root, FilesListResponse& out) {
  if (root.type() == element_type::ARRAY) {
    auto array = root.get_array().value_unsafe();
    if (array.size() != 2) return false;
    auto it = array.begin();
    return take_string(*it, out.base_url) && read_files(*++it, out.files);
  }
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return false;
  bool have_base = false, have_files = false;
  for (auto field : object) {
    bool ok = true;
    if (field.key == "base_url") {
      ok = !have_base && take_string(field.value, out.base_url);
      have_base = true;
    } else if (field.key == "files") {
      ok = !have_files && read_files(field.value, out.files);
      have_files = true;
    }
    if (!ok) return false;
  }
  return have_base && have_files;
}

}  // namespace

std::optional<FilesListResponse> FastReader<FilesListResponse>::read(std::string_view text, size_t readable) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The text is read where it lies when simdjson's padding fits behind it; otherwise it copies.
  bool padded = readable >= text.size() + simdjson::SIMDJSON_PADDING;
  auto parsed = padded ? parser.parse(text.data(), text.size(), false) : parser.parse(text.data(), text.size(), true);
  if (parsed.get(root) != simdjson::SUCCESS) return std::nullopt;
  FilesListResponse out;
  if (!read_list(root, out)) return std::nullopt;
  return out;
}

}  // namespace hv::json
