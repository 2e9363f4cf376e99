#pragma once
// A server's sync policies: six lists of path patterns that decide which files stay, are
// fetched once, are verified or are removed.
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace hv {

struct SyncPolicies {
  std::vector<std::string> always;
  std::vector<std::string> once;
  std::vector<std::string> player_data;
  std::vector<std::string> hash_verify;
  std::vector<std::string> cleanup;
  std::vector<std::string> cleanup_except;
  bool operator==(const SyncPolicies&) const = default;
};

template <>
struct json::RecordTraits<SyncPolicies> {
  static constexpr std::string_view name = "SyncPolicies";
  static const auto& fields() {
    static const auto f = std::make_tuple(json::field("always", &SyncPolicies::always).or_empty(),
                                          json::field("once", &SyncPolicies::once).or_empty(),
                                          json::field("playerData", &SyncPolicies::player_data).or_empty(),
                                          json::field("hashVerify", &SyncPolicies::hash_verify).or_empty(),
                                          json::field("cleanup", &SyncPolicies::cleanup).or_empty(),
                                          json::field("cleanupExcept", &SyncPolicies::cleanup_except).or_empty());
    return f;
  }
};

}  // namespace hv
