#pragma once
// The one reader of JSON records. A record is a struct plus a table of field descriptors
// (RecordTraits<R>::fields()); the reader applies the table's rules to objects and to the
// array form, and writes records back with their keys in table order.
//
//   template <> struct RecordTraits<LauncherConfig> {
//     static constexpr std::string_view name = "LauncherConfig";
//     static const auto& fields() {
//       static const auto f = std::make_tuple(
//           field("gamePath", &LauncherConfig::game_path).also("game_path").or_default(&default_game_path),
//           field("debugMode", &LauncherConfig::debug_mode).also("debug_mode").or_empty());
//       return f;
//     }
//   };
//
// Rules: a key matches its name or alias exactly; one field given twice (also under both forms)
// is refused; unknown keys are skipped; a missing field takes its default, else none when
// optional, else is refused; null only in optional fields; an array gives the fields in table
// order, may stop early only where every remaining field has a default, and may not be longer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/strict_parse.hpp"
#include "core/result.hpp"

namespace hv::json {

template <class R>
struct RecordTraits;  // specialise per record

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(RecordTraits<T>::name)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Reading state: the repeated keys of the parsed text and what went wrong.
class Reader {
 public:
  explicit Reader(const DuplicateKeys* dups = nullptr) : dups_(dups) {}
  bool repeated_in(const Json& object, const std::string& key) const {
    // Nearly every text has no repeated key: then no lookup key is built at all.
    return dups_ != nullptr && !dups_->empty() &&
           dups_->count({&object.get_ref<const Json::object_t&>(), key}) > 0;
  }
  bool fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }
  std::string error;

 private:
  const DuplicateKeys* dups_;
};

// serde-style description of an unexpected value: null, boolean `true`, integer `5`, string
// (its text is never shown), ...
std::string describe(const Json& v);
bool invalid_type(Reader& r, const Json& v, std::string_view expected);

// Codec<T>: read(const Json&, T&, Reader&) -> bool and write(const T&) -> Json.
template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
  static bool read(const Json& v, std::string& out, Reader& r) {
    if (!v.is_string()) return invalid_type(r, v, "a string");
    out = v.get<std::string>();
    return true;
  }
  static Json write(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static bool read(const Json& v, bool& out, Reader& r) {
    if (!v.is_boolean()) return invalid_type(r, v, "a boolean");
    out = v.get<bool>();
    return true;
  }
  static Json write(bool v) { return v; }
};

bool read_unsigned(const Json& v, uint64_t max, std::string_view name, uint64_t& out, Reader& r);
bool read_signed(const Json& v, int64_t& out, Reader& r);
bool read_double(const Json& v, double& out, Reader& r);

template <>
struct Codec<uint32_t> {
  static bool read(const Json& v, uint32_t& out, Reader& r) {
    uint64_t x = 0;
    if (!read_unsigned(v, UINT32_MAX, "u32", x, r)) return false;
    out = static_cast<uint32_t>(x);
    return true;
  }
  static Json write(uint32_t v) { return v; }
};

template <>
struct Codec<uint64_t> {
  static bool read(const Json& v, uint64_t& out, Reader& r) { return read_unsigned(v, UINT64_MAX, "u64", out, r); }
  static Json write(uint64_t v) { return v; }
};

template <>
struct Codec<int64_t> {
  static bool read(const Json& v, int64_t& out, Reader& r) { return read_signed(v, out, r); }
  static Json write(int64_t v) { return v; }
};

template <>
struct Codec<double> {
  static bool read(const Json& v, double& out, Reader& r) { return read_double(v, out, r); }
  static Json write(double v) { return v; }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Json> {
  static bool read(const Json& v, Json& out, Reader&) {
    out = v;
    return true;
  }
  static Json write(const Json& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(const Json& v, std::optional<T>& out, Reader& r) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T inner{};
    if (!Codec<T>::read(v, inner, r)) return false;
    out = std::move(inner);
    return true;
  }
  static Json write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Json(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(const Json& v, std::vector<T>& out, Reader& r) {
    if (!v.is_array()) return invalid_type(r, v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      T item{};
      if (!Codec<T>::read(v[i], item, r)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }
  static Json write(const std::vector<T>& v) {
    Json a = Json::array();
    for (const auto& item : v) a.push_back(Codec<T>::write(item));
    return a;
  }
};

// A text field that also takes a JSON number, as its printed text (12 -> "12", 1.5 -> "1.5").
bool read_string_or_number(const Json& v, std::string& out, Reader& r);

// One row of a record's table.
template <class R, class T>
struct FieldDef {
  using Record = R;
  using Type = T;
  std::string_view key;
  std::string_view alias{};
  T R::*member = nullptr;
  T (*make_default)() = nullptr;
  bool (*reader)(const Json&, T&, Reader&) = nullptr;
  bool omit_none = false;

  constexpr FieldDef also(std::string_view a) const {
    auto c = *this;
    c.alias = a;
    return c;
  }
  constexpr FieldDef or_default(T (*d)()) const {
    auto c = *this;
    c.make_default = d;
    return c;
  }
  // Default: the value-initialised T (false, 0, empty list, none).
  constexpr FieldDef or_empty() const { return or_default(+[]() -> T { return T{}; }); }
  constexpr FieldDef read_with(bool (*rd)(const Json&, T&, Reader&)) const {
    auto c = *this;
    c.reader = rd;
    return c;
  }
  // Leave the key out of the written object while the optional value is none.
  constexpr FieldDef omit_when_none() const {
    auto c = *this;
    c.omit_none = true;
    return c;
  }

  bool matches(std::string_view k) const { return k == key || (!alias.empty() && k == alias); }
  bool read_value(const Json& v, R& rec, Reader& r) const {
    return reader ? reader(v, rec.*member, r) : Codec<T>::read(v, rec.*member, r);
  }
  // For a field absent from the input; false when it is required.
  bool fill_missing(R& rec) const {
    if (make_default) {
      rec.*member = make_default();
      return true;
    }
    if constexpr (is_optional<T>::value) {
      rec.*member = std::nullopt;
      return true;
    }
    return false;
  }
};

template <class R, class T>
constexpr FieldDef<R, T> field(std::string_view key, T R::*member) {
  return FieldDef<R, T>{key, {}, member};
}

namespace detail {
template <class Tuple, class F, size_t... I>
void each_field(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(t), I), ...);
}
template <class Tuple, class F>
void each_field(const Tuple& t, F&& f) {
  each_field(t, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}
}  // namespace detail

template <class R>
struct Codec<R, std::enable_if_t<is_record<R>::value>> {
  static bool read(const Json& v, R& out, Reader& r) {
    const auto& fields = RecordTraits<R>::fields();
    constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    if (v.is_object()) return read_object(v, out, r, fields, n);
    if (v.is_array()) return read_array(v, out, r, fields, n);
    return invalid_type(r, v, "struct " + std::string(RecordTraits<R>::name));
  }

  static Json write(const R& rec) {
    Json o = Json::object();
    detail::each_field(RecordTraits<R>::fields(), [&](const auto& fd, size_t) {
      using T = typename std::decay_t<decltype(fd)>::Type;
      if constexpr (is_optional<T>::value) {
        if (fd.omit_none && !(rec.*fd.member)) return;
      }
      o[std::string(fd.key)] = Codec<T>::write(rec.*fd.member);
    });
    return o;
  }

 private:
  template <class Fields>
  static bool read_object(const Json& v, R& out, Reader& r, const Fields& fields, size_t n) {
    std::vector<bool> seen(n, false);
    bool ok = true;
    for (auto it = v.begin(); ok && it != v.end(); ++it) {
      const std::string& key = it.key();
      detail::each_field(fields, [&](const auto& fd, size_t i) {
        if (!ok || !fd.matches(key)) return;
        if (seen[i]) {
          ok = r.fail("duplicate field `" + std::string(fd.key) + "`");
          return;
        }
        ok = fd.read_value(it.value(), out, r);
        if (ok && r.repeated_in(v, key)) ok = r.fail("duplicate field `" + std::string(fd.key) + "`");
        seen[i] = true;
      });
    }
    if (!ok) return false;
    detail::each_field(fields, [&](const auto& fd, size_t i) {
      if (!ok || seen[i]) return;
      if (!fd.fill_missing(out)) ok = r.fail("missing field `" + std::string(fd.key) + "`");
    });
    return ok;
  }

  template <class Fields>
  static bool read_array(const Json& v, R& out, Reader& r, const Fields& fields, size_t n) {
    if (v.size() > n)
      return r.fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    bool ok = true;
    detail::each_field(fields, [&](const auto& fd, size_t i) {
      if (!ok) return;
      if (i < v.size()) {
        ok = fd.read_value(v[i], out, r);
      } else if (fd.make_default) {
        out.*fd.member = fd.make_default();
      } else {
        ok = r.fail("invalid length " + std::to_string(v.size()) + ", expected struct " +
                    std::string(RecordTraits<R>::name) + " with " + std::to_string(n) + " elements");
      }
    });
    return ok;
  }
};

// Reads a T from JSON text (strict: duplicates and trailing text refused).
template <class T>
Result<T, std::string> from_text(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return fail(std::move(parsed.error()));
  Reader r(&parsed->duplicates);
  T out{};
  if (!Codec<T>::read(parsed->value, out, r)) return fail(std::move(r.error));
  return out;
}

// Reads a T from an already parsed value (its repeated keys are no longer known).
template <class T>
Result<T, std::string> from_json(const Json& v) {
  Reader r;
  T out{};
  if (!Codec<T>::read(v, out, r)) return fail(std::move(r.error));
  return out;
}

template <class T>
Json to_json(const T& v) {
  return Codec<T>::write(v);
}

// Compact text of a value, invalid UTF-8 replaced.
std::string dump_compact(const Json& v);
// Two-space indented text, as config.json is written.
std::string dump_pretty(const Json& v);

}  // namespace hv::json
