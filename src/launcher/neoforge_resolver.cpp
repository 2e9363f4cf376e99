/*
 * Decides, from file names and path text, where the library jars of a NeoForge game go: module
 * path, class path or ignore list. resolve_neoforge comes first, picks the newest copy of the
 * libraries it knows and notes the names of losing copies. build_ignore_list_arg and
 * build_neoforge_classpath then read that result, so both need the one made from the same library
 * list. keep_on_classpath repeats the module path's name patterns to hold those jars off the class
 * path, so the two have to change together. No state is kept between calls.
 */
#include "launcher/neoforge_resolver.hpp"

#include <algorithm>
#include <array>

#include "launcher/path_text.hpp"

namespace hv::launcher {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(s, p); });
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The library's name when it is a jar name, else none.
std::optional<std::string> jar_name(const std::filesystem::path& p) {
  auto name = file_name_utf8(p);
  if (!name || !is_jar_name(*name)) return std::nullopt;
  return name;
}

// `among` holds indexes into `candidates`, while newest_index answers with a position in the
// shorter version list, so the answer is mapped back: with `among` {2, 5} and answer 1 the result
// is 5.
std::optional<size_t> newest_of(const std::vector<VersionedJar>& candidates, const std::vector<size_t>& among) {
  std::vector<std::optional<Version>> versions;
  for (size_t i : among) versions.push_back(candidates[i].version);
  auto best = newest_index(versions);
  if (!best) return std::nullopt;
  return among[*best];
}

// Losers are noted by bare file name, which is what keep_on_classpath and the ignore list compare.
// With nothing chosen, the path stays unset and no name is excluded.
PickedJar picked(const std::vector<VersionedJar>& candidates, std::optional<size_t> chosen) {
  PickedJar out;
  if (!chosen) return out;
  out.path = candidates[*chosen].path;
  for (const auto& c : candidates) {
    // The same path listed twice is the winner again, not a loser; without this test it would
    // exclude its own name.
    if (c.path == *out.path) continue;
    if (auto name = file_name_utf8(c.path)) out.excluded.insert(*name);
  }
  return out;
}

// Both slash forms are searched, so the folder is found whichever separator the path text uses.
constexpr std::string_view kNeoforgeFolderSlash = "net/neoforged/neoforge/";
constexpr std::string_view kNeoforgeFolderBackslash = "net\\neoforged\\neoforge\\";

}  // namespace

bool is_jar_name(std::string_view name) { return name.size() >= 4 && name.ends_with(".jar"); }

// The needle may stand anywhere in the name, not just at its start, and the version is read from
// what follows it.
std::optional<std::filesystem::path> newest_jar(const LibraryList& libraries, std::string_view needle) {
  std::vector<VersionedJar> candidates;
  for (const auto& lib : libraries) {
    auto name = jar_name(lib);
    if (name && contains(*name, needle)) candidates.push_back({lib, version_after_prefix(*name, needle)});
  }
  std::vector<size_t> all(candidates.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  auto best = newest_of(candidates, all);
  if (!best) return std::nullopt;
  return candidates[*best].path;
}

// A jar qualifies by its name or by its folder, so a renamed jar inside the library's Maven folder
// still competes. The patterns are looked for anywhere in the path text.
std::vector<VersionedJar> collect_versioned_jars(const LibraryList& libraries, std::string_view prefix,
                                                 const std::vector<std::string_view>& folder_patterns) {
  std::vector<VersionedJar> out;
  for (const auto& lib : libraries) {
    auto name = jar_name(lib);
    if (!name) continue;
    std::string text = path_text(lib);
    bool in_folder = std::any_of(folder_patterns.begin(), folder_patterns.end(),
                                 [&](std::string_view p) { return contains(text, p); });
    if (name->starts_with(prefix) || in_folder) out.push_back({lib, version_after_prefix(*name, prefix)});
  }
  return out;
}

PickedJar pick_newest(const std::vector<VersionedJar>& candidates) {
  std::vector<size_t> all(candidates.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return picked(candidates, newest_of(candidates, all));
}

// A "-jre" build wins over other builds even when their version is higher: guava-31.1-jre.jar is
// taken before guava-32.0-android.jar. Only when no name has "-jre" do all candidates compete.
PickedJar pick_newest_jre(const std::vector<VersionedJar>& candidates) {
  std::vector<size_t> jre, all;
  for (size_t i = 0; i < candidates.size(); ++i) {
    all.push_back(i);
    if (contains(file_name_utf8(candidates[i].path).value_or(""), "-jre")) jre.push_back(i);
  }
  return picked(candidates, newest_of(candidates, jre.empty() ? all : jre));
}

NeoForgeResolution resolve_neoforge(const LibraryList& libraries) {
  NeoForgeResolution r;

  auto bootstrap = newest_jar(libraries, "bootstraplauncher-");
  auto securejar = newest_jar(libraries, "securejarhandler-");
  auto jarjar = newest_jar(libraries, "JarJarFileSystems-");
  auto asm_commons = newest_jar(libraries, "asm-commons-");
  auto asm_util = newest_jar(libraries, "asm-util-");
  auto asm_analysis = newest_jar(libraries, "asm-analysis-");
  auto asm_tree = newest_jar(libraries, "asm-tree-");

  // The plain asm jar: its own Maven folder, or an "asm-" name that is none of the asm parts.
  std::vector<VersionedJar> asm_candidates;
  for (const auto& lib : libraries) {
    auto name = jar_name(lib);
    if (!name) continue;
    std::string text = path_text(lib);
    bool in_folder = contains(text, "org/ow2/asm/asm/") || contains(text, "org\\ow2\\asm\\asm\\");
    // "asm-9.7.jar" passes; "asm-tree-9.7.jar" starts the same way but is a separate module with
    // its own slot above.
    bool plain_name = name->starts_with("asm-") &&
                      !contains_any(*name, {"asm-commons-", "asm-util-", "asm-tree-", "asm-analysis-", "asm-xml-"});
    if (in_folder || plain_name) asm_candidates.push_back({lib, version_after_prefix(*name, "asm-")});
  }
  auto plain_asm = pick_newest(asm_candidates).path;

  // This list fixes the order of the module path. A library that was not found is skipped, so the
  // path may be shorter or empty.
  for (const auto* slot : {&bootstrap, &securejar, &asm_commons, &asm_util, &asm_analysis, &asm_tree, &plain_asm, &jarjar})
    if (*slot) r.module_path.push_back(path_text(**slot));

  std::vector<VersionedJar> neoforge;
  for (const auto& lib : libraries) {
    auto name = jar_name(lib);
    if (!name) continue;
    std::string text = path_text(lib);
    // The API jar is turned away by name only; one lying in the NeoForge folder still comes in
    // through by_folder.
    bool by_name = name->size() >= 9 && name->starts_with("neoforge-") && !contains(*name, "neoforge-api-");
    bool by_folder = contains(text, kNeoforgeFolderSlash) || contains(text, kNeoforgeFolderBackslash);
    if (by_name || by_folder) neoforge.push_back({lib, version_after_prefix(*name, "neoforge-")});
  }
  // All NeoForge jars are kept, not just the newest, because the ignore list has to name each one.
  for (const auto& c : neoforge) r.neoforge_jars.push_back(c.path);

  // Only guava's losers are stored. The winner needs no slot, as it reaches the class path through
  // the ordinary filter.
  auto guava = pick_newest_jre(
      collect_versioned_jars(libraries, "guava-", {"com/google/guava/guava/", "com\\google\\guava\\guava\\"}));
  r.guava_excluded = std::move(guava.excluded);

  // Unlike guava, the winning gson jar is stored too, as build_neoforge_classpath puts it at the
  // front; commons-lang3 below is handled the same way.
  auto gson = pick_newest(
      collect_versioned_jars(libraries, "gson-", {"com/google/code/gson/gson/", "com\\google\\code\\gson\\gson\\"}));
  r.gson_jar = std::move(gson.path);
  r.gson_excluded = std::move(gson.excluded);

  auto lang3 = pick_newest(collect_versioned_jars(
      libraries, "commons-lang3-", {"org/apache/commons/commons-lang3/", "org\\apache\\commons\\commons-lang3\\"}));
  r.commons_lang3_jar = std::move(lang3.path);
  r.commons_lang3_excluded = std::move(lang3.excluded);

  // The version text comes from the newest versioned NeoForge jar's name.
  const VersionedJar* best = nullptr;
  // A jar without a readable version cannot win. `best` points into `neoforge`, so that vector
  // must not grow from here on.
  for (const auto& c : neoforge) {
    if (!c.version) continue;
    if (!best || replaces_best(c.version, best->version)) best = &c;
  }
  if (best) {
    std::string name = file_name_utf8(best->path).value_or("");
    size_t at = name.find("neoforge-");
    if (at != std::string::npos) {
      // 9 is the length of "neoforge-": for "neoforge-21.1.77-client.jar" the text handed on is
      // "21.1.77-client.jar". A jar that qualified by folder alone may lack the prefix, and then
      // the version stays unset.
      std::string text = leading_version_text(std::string_view(name).substr(at + 9));
      if (!text.empty()) r.neoforge_version = std::move(text);
    }
  }
  return r;
}

// One matching rule is enough to drop a library. A library whose file name cannot be given is
// judged by its path text alone.
bool keep_on_classpath(const std::filesystem::path& library, const NeoForgeResolution& r) {
  std::string name = file_name_utf8(library).value_or("");
  std::string text = path_text(library);
  if (r.guava_excluded.count(name) || r.gson_excluded.count(name) || r.commons_lang3_excluded.count(name))
    return false;
  if (name.starts_with("client-") || name.starts_with("server-") || name == "client.jar" ||
      name.starts_with("minecraft-"))
    return false;
  if (contains_any(text, {"com/mojang/minecraft/", "com\\mojang\\minecraft\\", "org/tlauncher/", "org\\tlauncher\\"}))
    return false;
  // Apart from the server names, these are the module path patterns. They drop every version
  // found, so an older copy does not slip onto the class path either.
  if (contains_any(name, {"minecraft-server", "minecraft_server", "bootstraplauncher-", "securejarhandler-",
                          "JarJarFileSystems-", "asm-commons-", "asm-util-", "asm-analysis-", "asm-tree-"}))
    return false;
  // The plain asm jar is on the module path as well. This also drops parts without a slot there,
  // such as "asm-xml-".
  if (is_jar_name(name) && name.starts_with("asm-")) return false;
  // Wider than the test in resolve_neoforge: "neoforge-api-" jars are dropped here too.
  if (name.starts_with("neoforge-")) return false;
  if (contains(text, kNeoforgeFolderSlash) || contains(text, kNeoforgeFolderBackslash)) return false;
  return true;
}

std::vector<std::string> filter_classpath_jars(const LibraryList& libraries, const NeoForgeResolution& r) {
  std::vector<std::string> out;
  for (const auto& lib : libraries)
    if (keep_on_classpath(lib, r)) out.push_back(path_text(lib));
  return out;
}

std::string build_neoforge_classpath(const LibraryList& libraries, const NeoForgeResolution& r,
                                     std::string_view separator) {
  std::vector<std::string> entries;
  std::optional<std::string> gson, lang3;
  // The text is kept in `gson` as well as added, so the loop below can recognise the winner and
  // not list it twice. An unset optional equals no text, so without a winner nothing is skipped.
  if (r.gson_jar) entries.push_back(*(gson = path_text(*r.gson_jar)));
  if (r.commons_lang3_jar) entries.push_back(*(lang3 = path_text(*r.commons_lang3_jar)));
  for (auto& text : filter_classpath_jars(libraries, r))
    if (text != gson && text != lang3) entries.push_back(std::move(text));
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += separator;
    out += entries[i];
  }
  return out;
}

// The names are joined with commas whatever the platform's path separator is. Repeated names are
// not removed.
std::string build_ignore_list_arg(const std::filesystem::path& client_jar, const NeoForgeResolution& r,
                                  const LibraryList& libraries) {
  std::vector<std::string> names = {"client-extra", "client", "client.jar", "minecraft"};
  if (auto client = file_name_utf8(client_jar)) names.push_back(*client);
  for (const auto* set : {&r.guava_excluded, &r.gson_excluded, &r.commons_lang3_excluded})
    names.insert(names.end(), set->begin(), set->end());
  for (const auto& jar : r.neoforge_jars)
    if (auto name = file_name_utf8(jar)) names.push_back(*name);
  // These jars are only named in the ignore list; keep_on_classpath has no rule for them, so they
  // can stay on the class path.
  for (const auto& set : {glsl_transformer_jar_names(libraries), commons_collections4_jar_names(libraries)})
    names.insert(names.end(), set.begin(), set.end());
  // Added whether or not a matching jar was found.
  names.push_back("glsl.transformer");
  names.push_back("org.apache.commons.collections4");

  std::string out = "-DignoreList=";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
  }
  return out;
}

// Both words must occur, in either order and any letter case, but the name is stored in its own
// spelling. No ".jar" ending is asked for.
NameSet glsl_transformer_jar_names(const LibraryList& libraries) {
  NameSet out;
  for (const auto& lib : libraries) {
    auto name = file_name_utf8(lib);
    if (!name) continue;
    std::string lower = ascii_lower(*name);
    if (contains(lower, "glsl") && contains(lower, "transform")) out.insert(*name);
  }
  return out;
}

NameSet commons_collections4_jar_names(const LibraryList& libraries) {
  NameSet out;
  for (const auto& lib : libraries) {
    auto name = file_name_utf8(lib);
    if (name && contains(ascii_lower(*name), "commons-collections4")) out.insert(*name);
  }
  return out;
}

}  // namespace hv::launcher
