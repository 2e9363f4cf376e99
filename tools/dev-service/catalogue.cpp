/*
 * Builds the JSON answers of the development service and ties them to the file trees it serves.
 * published_servers joins each server record with a game tree and a Java tree; files_list and
 * java_manifest then turn such trees into lists of paths, sizes and digests. The id inside a
 * record is also the name of that server's folder under game_jars. The two records differ on
 * purpose in which optional fields are filled, null or absent, so a client meets each form.
 */
#include "catalogue.hpp"

namespace devsvc {
namespace {

// A braced list becomes a JSON object when each element is a pair that starts with a string, and
// an array otherwise: config turns into an object, tags into an array. Fields without a value are
// written as null here, whereas duskforge_record omits extras altogether.
Json emberwild_record() {
  return Json{
      {"id", "emberwild"},
      {"name", "Emberwild"},
      {"icon", "emberwild.png"},
      {"iconName", "emberwild"},
      {"banner", "emberwild-banner.jpg"},
      {"description", ""},
      {"onlinePlayers", 37},
      {"maxPlayers", 200},
      {"tags", {"NeoForge", "Магия", "Технологии"}},
      {"status", "online"},
      {"version", "1.21.1"},
      {"config",
       {{"optionalMods", Json::array()},
        {"ignoring", {"options.txt", "config/", "saves/", "screenshots/", "logs/", "crash-reports/"}},
        {"syncPolicies", nullptr}}},
      {"extras",
       {{"mcVersion", "1.21.1"},
        {"loaderType", "neoforge"},
        {"loaderVersion", "21.1.77"},
        {"fmlVersion", "4.0.42"},
        {"neoformVersion", "20240808.144430"},
        {"javaMajor", 21},
        {"jvmArgs", nullptr},
        {"mainClass", nullptr},
        {"classpathPrepend", nullptr}}},
  };
}

// The paths under files must match the mods/optional/ entries of legacy_game_tree letter for
// letter, since they name files of the published list. Rename a jar in both places.
Json duskforge_record() {
  Json maps_category = {
      {"id", "maps"},
      {"name", "Карты"},
      {"description", "Мини-карта или полная карта мира"},
      {"type", "single"},
      {"mods",
       {{{"id", "minimap"},
         {"name", "Мини-карта"},
         {"files", {"mods/optional/minimap-1.7.10.jar"}},
         {"description", "Карта в углу экрана"},
         {"enabledDefault", true}},
        {{"id", "worldmap"},
         {"name", "Карта мира"},
         {"files", {"mods/optional/worldmap-1.7.10.jar"}},
         {"description", "Полноэкранная карта по клавише M"},
         {"enabledDefault", false}}}},
  };
  // The shaders mod leaves `enabledDefault` out: it is then neither chosen nor switched off.
  Json visuals_category = {
      {"id", "visuals"},
      {"name", "Графика"},
      {"description", ""},
      {"type", "multiple"},
      {"mods",
       {{{"id", "shaders-lite"},
         {"name", "Лёгкие шейдеры"},
         {"files", {"mods/optional/shaders-lite-1.7.10.jar"}},
         {"description", ""}}}},
  };
  // No `iconName` and no `extras`: the front end keys its preset on the lower-cased name.
  return Json{
      {"id", "duskforge"},
      {"name", "Duskforge"},
      {"icon", "duskforge.png"},
      {"banner", "duskforge-banner.jpg"},
      {"description", "Острова, заводы и торговля между кланами."},
      {"onlinePlayers", 12},
      {"maxPlayers", 120},
      {"tags", {"Forge", "Технологии", "Острова"}},
      {"status", "online"},
      {"version", "1.7.10"},
      {"config",
       {{"optionalMods", {maps_category, visuals_category}},
        {"ignoring", {"options.txt"}},
        {"syncPolicies",
         {{"always", {"mods/", "minecraft.jar", "libraries/", "natives/"}},
          {"once", {"options.txt", "config/"}},
          {"playerData", {"saves/", "screenshots/", "journeymap/"}},
          {"hashVerify", {"mods/", "minecraft.jar"}},
          {"cleanup", {"mods/"}},
          {"cleanupExcept", {"mods/user-*"}}}}}},
  };
}

// Changes only a to f, which is enough for a hex digest: "3fa9" becomes "3FA9".
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Starts with generated trees and, when game_jars is given, exchanges them in place. If one
// server's jars cannot be read, the whole result is dropped and error keeps the text from
// with_real_jars. Emberwild has to stay first, because the extras below are written to out[1].
std::optional<std::vector<PublishedServer>> published_servers(const std::optional<std::filesystem::path>& game_jars,
                                                              std::string& error) {
  std::vector<PublishedServer> out;
  out.push_back(PublishedServer{emberwild_record(), neoforge_game_tree(), java_runtime("21.0.5")});
  out.push_back(PublishedServer{duskforge_record(), legacy_game_tree(), java_runtime("1.8.0_402")});
  if (!game_jars) return out;

  for (auto& s : out) {
    // With game_jars at /jars, Duskforge's files are looked for in /jars/duskforge.
    auto real = with_real_jars(s.game, *game_jars / s.record["id"].get<std::string>(), error);
    if (!real) return std::nullopt;
    s.game = std::move(*real);
    // Real jars need a working Java, so the script that only reports its arguments gives way to
    // one that runs the machine's own.
    s.java = system_java_runtime();
  }
  // Java 17 refuses the old collector options, which a Java major above 8 drops; the prepended
  // entry is written with "\" as server lists on Windows write it.
  out[1].record["extras"] = Json{{"mcVersion", nullptr},         {"loaderType", nullptr},
                                 {"loaderVersion", nullptr},     {"fmlVersion", nullptr},
                                 {"neoformVersion", nullptr},    {"javaMajor", 17},
                                 {"jvmArgs", nullptr},           {"mainClass", nullptr},
                                 {"classpathPrepend", Json::array({"extra\\a.jar"})}};
  return out;
}

Json files_list(const std::string& base, const std::string& server_id, const FileTree& tree) {
  Json files = Json::array();
  for (const auto& f : tree.files()) {
    Json hash = f.md5;
    // The service sends some digests in capitals and leaves them out of text files.
    if (f.path.rfind("mods/", 0) == 0) hash = upper(f.md5);
    // Only the digest becomes null; the size is still sent.
    if (f.path == "options.txt") hash = nullptr;
    files.push_back(Json{{"path", f.path}, {"size", f.bytes.size()}, {"hash", hash}});
  }
  return Json{{"base_url", base + "/files/" + server_id + "/"}, {"files", files}};
}

// Unlike files_list, each entry holds its full address, and digests stay in lower case as FileTree
// computed them.
Json java_manifest(const std::string& base, const std::string& server_id, const FileTree& tree) {
  Json files = Json::array();
  for (const auto& f : tree.files())
    files.push_back(Json{{"path", f.path},
                         {"url", base + "/java/" + server_id + "/" + f.path},
                         {"size", f.bytes.size()},
                         {"hash", f.md5}});
  return Json{{"files", files}};
}

Json user_record(const Account& a) {
  // The flat role fields of the account become one nested role object.
  return Json{{"id", a.id},
              {"nickname", a.nickname},
              {"role", {{"name", a.role_name}, {"displayName", a.role_display}, {"color", a.role_color}, {"priority", a.priority}}}};
}

}  // namespace devsvc
