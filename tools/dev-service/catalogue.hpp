#pragma once
// The service's records, written as its API answers them: the two servers, their file lists
// and Java lists, the signed-in user.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content.hpp"
#include "options.hpp"

namespace devsvc {

using Json = nlohmann::ordered_json;

struct PublishedServer {
  Json record;          // the Server record of GET /api/launcher/servers
  FileTree game;        // served under /files/<id>/
  FileTree java;        // served under /java/<id>/
};

// Emberwild (NeoForge layout, tags and extras) and Duskforge (Legacy layout, optional mods
// and sync policies), in list order. With `game_jars` their trees carry the real jars found
// there and Duskforge prepends "extra\a.jar" to its class path; nothing and an error text when
// those jars cannot be read.
std::optional<std::vector<PublishedServer>> published_servers(const std::optional<std::filesystem::path>& game_jars,
                                                              std::string& error);

// FilesListResponse of one server; `base` is the service's own address ("http://127.0.0.1:N").
Json files_list(const std::string& base, const std::string& server_id, const FileTree& tree);
// JavaManifest of one server.
Json java_manifest(const std::string& base, const std::string& server_id, const FileTree& tree);
// User of GET /api/launcher/me.
Json user_record(const Account& account);

}  // namespace devsvc
