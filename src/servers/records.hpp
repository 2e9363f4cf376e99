/*
 * Holds the data types of a server entry, nested from Server down to OptionalMod, and beside them
 * the tables that map them to JSON. Each table is a RecordTraits specialization whose fields()
 * returns a tuple pairing a key with a member pointer, and the row order gives the positions in
 * the array form. Rows marked or_empty may be left off, and also() adds a second accepted key. A
 * member added to a struct needs a row as well: equality picks it up by itself, but reading and
 * writing follow the table.
 */
#pragma once
// One entry of the service's server list and its nested records, read and written through the
// record reader: required keys, defaults, snake_case aliases for the extras only, the array
// form, and output of every field in table order with null for what is absent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "servers/sync_policies.hpp"

namespace hv {

struct OptionalMod {
  std::string id;
  std::string name;
  std::vector<std::string> files;
  std::string description;
  // Unset is a third state besides true and false, so a mod that states no default stays
  // distinguishable from one that is off by default.
  std::optional<bool> enabled_default;
  bool operator==(const OptionalMod&) const = default;
};

struct OptionalModCategory {
  std::string id;
  std::string name;
  std::string description;
  std::string type;  // "single", "multiple", or any other text
  // Order counts: the defaulted comparison treats the same mods in another order as a different
  // category.
  std::vector<OptionalMod> mods;
  bool operator==(const OptionalModCategory&) const = default;
};

struct ServerConfig {
  std::vector<OptionalModCategory> optional_mods;
  std::vector<std::string> ignoring;
  // No policies at all and a policies record with six empty lists are different values, and they
  // compare unequal.
  std::optional<SyncPolicies> sync_policies;
  bool operator==(const ServerConfig&) const = default;
};

// Each member is optional, so a default-constructed value means that nothing was given. For the
// two lists, absent and present but empty are kept apart and compare unequal.
struct ServerExtras {
  std::optional<std::string> mc_version;
  std::optional<std::string> loader_type;
  std::optional<std::string> loader_version;
  std::optional<std::string> fml_version;
  std::optional<std::string> neoform_version;
  std::optional<uint32_t> java_major;
  std::optional<std::vector<std::string>> jvm_args;
  std::optional<std::string> main_class;
  std::optional<std::vector<std::string>> classpath_prepend;
  bool operator==(const ServerExtras&) const = default;
};

struct Server {
  std::string id;
  std::string name;
  std::string icon;
  std::string icon_name;
  std::string banner;
  std::string description;
  uint32_t online_players = 0;
  uint32_t max_players = 0;
  std::vector<std::string> tags;
  std::string status;
  std::string version;
  std::optional<ServerConfig> config;
  // Held directly rather than as an optional: a server without extras has a ServerExtras with its
  // members unset, so code can read server.extras.java_major without first testing whether extras
  // exist.
  ServerExtras extras;
  bool operator==(const Server&) const = default;
};

namespace json {

template <>
struct RecordTraits<OptionalMod> {
  static constexpr std::string_view name = "OptionalMod";
  // The tuple is a function-local static, built once on the first call and handed out by reference
  // afterwards. The language makes that first construction thread-safe, and the other tables here
  // work the same way.
  static const auto& fields() {
    // enabledDefault has no default: the array form needs all five values.
    static const auto f = std::make_tuple(field("id", &OptionalMod::id), field("name", &OptionalMod::name),
                                          field("files", &OptionalMod::files),
                                          field("description", &OptionalMod::description),
                                          field("enabledDefault", &OptionalMod::enabled_default));
    return f;
  }
};

template <>
struct RecordTraits<OptionalModCategory> {
  static constexpr std::string_view name = "OptionalModCategory";
  static const auto& fields() {
    // None of these rows is marked or_empty, so a category has to bring its five values, even when
    // its mods list is empty.
    static const auto f = std::make_tuple(
        field("id", &OptionalModCategory::id), field("name", &OptionalModCategory::name),
        field("description", &OptionalModCategory::description), field("type", &OptionalModCategory::type),
        field("mods", &OptionalModCategory::mods));
    return f;
  }
};

template <>
struct RecordTraits<ServerConfig> {
  static constexpr std::string_view name = "ServerConfig";
  static const auto& fields() {
    // Only syncPolicies may be missing, and it stands last, so an array of two values,
    // optionalMods and ignoring, is enough. A new required row placed after it would take that
    // short form away.
    static const auto f = std::make_tuple(field("optionalMods", &ServerConfig::optional_mods),
                                          field("ignoring", &ServerConfig::ignoring),
                                          field("syncPolicies", &ServerConfig::sync_policies).or_empty());
    return f;
  }
};

template <>
struct RecordTraits<ServerExtras> {
  static constexpr std::string_view name = "ServerExtras";
  // The camelCase key is the main name of each row, and the snake_case one is accepted besides it:
  // javaMajor and java_major both fill java_major. New rows belong at the end, because inserting
  // one earlier shifts the positions of the array form.
  static const auto& fields() {
    // Every field may be left off, also at the end of the array form.
    static const auto f = std::make_tuple(
        field("mcVersion", &ServerExtras::mc_version).also("mc_version").or_empty(),
        field("loaderType", &ServerExtras::loader_type).also("loader_type").or_empty(),
        field("loaderVersion", &ServerExtras::loader_version).also("loader_version").or_empty(),
        field("fmlVersion", &ServerExtras::fml_version).also("fml_version").or_empty(),
        field("neoformVersion", &ServerExtras::neoform_version).also("neoform_version").or_empty(),
        field("javaMajor", &ServerExtras::java_major).also("java_major").or_empty(),
        field("jvmArgs", &ServerExtras::jvm_args).also("jvm_args").or_empty(),
        field("mainClass", &ServerExtras::main_class).also("main_class").or_empty(),
        field("classpathPrepend", &ServerExtras::classpath_prepend).also("classpath_prepend").or_empty());
    return f;
  }
};

template <>
struct RecordTraits<Server> {
  static constexpr std::string_view name = "Server";
  // Of the thirteen rows config is the twelfth, so the shortest array holds twelve values.
  // iconName may be missing as a key, but in an array its place must still be filled, because
  // required values follow it.
  static const auto& fields() {
    // config has no default: the array form needs it (null allowed); extras may be left off.
    static const auto f = std::make_tuple(
        field("id", &Server::id), field("name", &Server::name), field("icon", &Server::icon),
        field("iconName", &Server::icon_name).or_empty(), field("banner", &Server::banner),
        field("description", &Server::description), field("onlinePlayers", &Server::online_players),
        field("maxPlayers", &Server::max_players), field("tags", &Server::tags), field("status", &Server::status),
        field("version", &Server::version), field("config", &Server::config),
        field("extras", &Server::extras).or_empty());
    return f;
  }
};

}  // namespace json
}  // namespace hv
