/*
 * Gives the record readers their checked scalar conversions, the wording of their refusals and the
 * text output. Each read function stores into out and returns true, or leaves out untouched and
 * returns the false of Reader::fail, which keeps only the first message. Integers are
 * range-checked before they are narrowed.
 */
#include "core/json/record.hpp"

#include <cmath>

namespace hv::json {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string";  // its text may be a secret: never quoted
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

bool invalid_type(Reader& r, const Json& v, std::string_view expected) {
  return r.fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

bool read_unsigned(const Json& v, uint64_t max, std::string_view name, uint64_t& out, Reader& r) {
  // Parsed text gives non-negative integers as unsigned, values built in code may be signed.
  if (v.is_number_integer()) {
    // The sign is tested first: read as unsigned, -1 would become 18446744073709551615 and pass
    // the u64 limit.
    if (!v.is_number_unsigned() && v.get<int64_t>() < 0)
      return r.fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
    auto x = v.get<uint64_t>();
    if (x > max) return r.fail("invalid value: integer `" + v.dump() + "`, expected " + std::string(name));
    out = x;
    return true;
  }
  return invalid_type(r, v, name);
}

bool read_signed(const Json& v, int64_t& out, Reader& r) {
  // is_number_integer is true for unsigned values too, so these are excluded here and meet the
  // upper bound below: 9223372036854775808 is one above INT64_MAX and is refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  if (v.is_number_unsigned()) {
    auto x = v.get<uint64_t>();
    if (x > static_cast<uint64_t>(INT64_MAX)) return r.fail("invalid value: integer `" + v.dump() + "`, expected i64");
    out = static_cast<int64_t>(x);
    return true;
  }
  return invalid_type(r, v, "i64");
}

bool read_double(const Json& v, double& out, Reader& r) {
  if (!v.is_number()) return invalid_type(r, v, "f64");
  // Integers are accepted too: 5 gives 5.0, and beyond 2^53 they may be rounded.
  out = v.get<double>();
  return true;
}

bool read_string_or_number(const Json& v, std::string& out, Reader& r) {
  if (v.is_string()) {
    out = v.get<std::string>();
    return true;
  }
  if (v.is_number()) {
    out = v.dump();
    return true;
  }
  return r.fail("expected string or number, got " + dump_compact(v));
}

// The default error handler would throw on invalid UTF-8; replace puts U+FFFD there instead.
std::string dump_compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump_pretty(const Json& v) { return v.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace hv::json
