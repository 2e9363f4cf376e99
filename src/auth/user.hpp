/*
 * Defines the account profile and the tables that map its members to JSON keys, with an integer
 * codec that checks the range of values such as a role's priority.
 */
#pragma once
// The signed-in account's profile, as GET /api/launcher/me answers it and the front end reads it.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace hv {

struct Role {
  std::string name;
  std::string display_name;
  std::string color;
  int32_t priority = 0;
  bool operator==(const Role&) const = default;
};

// Equality goes member by member and into the role, so two users with the same id but different
// role priorities compare unequal.
struct User {
  std::string id;
  std::string nickname;
  std::optional<Role> role;
  bool operator==(const User&) const = default;
};

namespace json {

// Reads into 64 bits first, so that a number too large for the target is noticed before narrowing:
// 2147483648 fails with a message instead of turning into a negative value.
template <>
struct Codec<int32_t> {
  static bool read(const Json& v, int32_t& out, Reader& r) {
    int64_t x = 0;
    if (!read_signed(v, x, r)) return false;
    if (x < INT32_MIN || x > INT32_MAX)
      return r.fail("invalid value: integer `" + v.dump() + "`, expected i32");
    out = static_cast<int32_t>(x);
    return true;
  }
  static Json write(int32_t v) { return v; }
};

template <>
struct RecordTraits<Role> {
  static constexpr std::string_view name = "Role";
  static const auto& fields() {
    // The table is built on the first call and then shared by reference; C++ makes that first
    // initialisation thread-safe.
    static const auto f = std::make_tuple(field("name", &Role::name),
                                          field("displayName", &Role::display_name).or_empty(),
                                          field("color", &Role::color),
                                          field("priority", &Role::priority).or_empty());
    return f;
  }
};

template <>
struct RecordTraits<User> {
  static constexpr std::string_view name = "User";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("id", &User::id), field("nickname", &User::nickname),
                                          field("role", &User::role));
    return f;
  }
};

}  // namespace json
}  // namespace hv
