// Argument building is part of the launch and logs under the game launcher's target.
#include "launcher/launch_args.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/logging/log.hpp"
#include "launcher/neoforge_resolver.hpp"
#include "launcher/path_text.hpp"
#include "platform/dir_walk.hpp"

namespace hv::launcher {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "halvane_lib::launcher::game_launcher";

// A folder counts as well as a file. Links are followed, so a link whose target is gone reads as
// missing, and so does a path whose status cannot be read.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// The separator goes between items only, so a single item comes back as it is and no items give an
// empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Serves only the blank test in apply_classpath_prepend; the entry itself is joined as written,
// with the spaces it has.
std::string trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Absolute here or on Windows, where the server lists are written: "/x", "\x", "C:\x", "C:x".
bool is_absolute_entry(const std::string& entry) {
  if (fs::path(entry).is_absolute()) return true;
  if (!entry.empty() && (entry[0] == '/' || entry[0] == '\\')) return true;
  // A drive letter counts even without a slash after it: in "C:x" the second character is ':' and
  // the first a letter. On Windows, appending a piece with another drive replaces the base path
  // instead of extending it.
  return entry.size() >= 2 && entry[1] == ':' &&
         ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z'));
}

// The entry's pieces appended to `base`: server lists write "\" between folders, which a Linux
// path would keep inside one file name.
fs::path join_entry(const fs::path& base, const std::string& entry) {
  fs::path out = base;
  size_t start = 0;
  // For "mods\a.jar" the first pass finds the separator at 4 and adds "mods"; the second finds
  // none, takes the end as 10 and adds "a.jar"; start is then 11, which ends the loop.
  while (start <= entry.size()) {
    size_t end = entry.find_first_of("/\\", start);
    if (end == std::string::npos) end = entry.size();
    // Doubled, leading or trailing separators give empty pieces. Appending one would leave a
    // trailing separator on the path, so they are passed over.
    if (end > start) out /= entry.substr(start, end - start);
    start = end + 1;
  }
  return out;
}

// Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters in a tag
// stay as they are.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

LaunchStyle launch_style(const std::vector<std::string>& tags, const std::string& version) {
  // The tags decide before the version is looked at, so a tagged server of another version also
  // gets NeoForge. Without the tag, "1.21" gives Legacy.
  if (std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return ascii_lower(t) == "neoforge"; }))
    return LaunchStyle::NeoForge;
  return version == "1.21.1" ? LaunchStyle::NeoForge : LaunchStyle::Legacy;
}

// build_launch_args puts these in even when the server brings its own JVM arguments, since the
// paths depend on this game folder. ignore_list_arg arrives as a complete "-DignoreList=..."
// argument.
std::vector<std::string> neoforge_jvm_head(const GameLayout& layout, const std::string& ignore_list_arg) {
  return {
      "-Djava.library.path=" + path_text(layout.natives()),
      "-DlibraryDirectory=" + path_text(layout.libraries()),
      "-Djava.net.preferIPv6Addresses=system",
      ignore_list_arg,
  };
}

std::vector<std::string> neoforge_default_jvm_args(const GameLayout& layout, const std::string& ignore_list_arg) {
  std::vector<std::string> out = {"-XX:+DisableAttachMechanism", "-Dfile.encoding=UTF-8"};
  // Taking the head from the shared function gives a server on the defaults the same paths and
  // ignore list as one with its own arguments.
  for (auto& a : neoforge_jvm_head(layout, ignore_list_arg)) out.push_back(std::move(a));
  for (const char* a : {
           "-Dbsl.debug=true",
           "--add-opens=java.base/java.lang.invoke=ALL-UNNAMED",
           "--add-opens=java.base/java.lang=ALL-UNNAMED",
           "--add-opens=java.base/java.io=ALL-UNNAMED",
           "--add-opens=java.base/java.util=ALL-UNNAMED",
           "--add-opens=java.base/java.util.jar=ALL-UNNAMED",
           "--add-exports=java.base/sun.security.util=ALL-UNNAMED",
           "--add-exports=jdk.naming.dns/com.sun.jndi.dns=ALL-UNNAMED",
           "--add-modules=ALL-MODULE-PATH",
           "--add-opens=java.base/java.lang.invoke=cpw.mods.securejarhandler",
           "--add-opens=java.base/java.lang=cpw.mods.securejarhandler",
           "--add-opens=java.base/java.io=cpw.mods.securejarhandler",
           "--add-opens=java.base/java.util.jar=cpw.mods.securejarhandler",
           "--add-exports=java.base/sun.security.util=cpw.mods.securejarhandler",
           "--add-exports=jdk.naming.dns/com.sun.jndi.dns=cpw.mods.securejarhandler",
       })
    out.emplace_back(a);
  return out;
}

std::vector<std::string> legacy_jvm_head(const GameLayout& layout) {
  return {"-Djava.library.path=" + path_text(layout.natives())};
}

// The two CMS options and AggressiveOpts are taken out again by drop_legacy_gc_flags for newer
// Java. It compares whole strings, so a changed spelling has to be changed there too.
std::vector<std::string> legacy_default_jvm_args(const GameLayout& layout) {
  std::vector<std::string> out = {
      "-XX:+DisableAttachMechanism",
      "-XX:+UseConcMarkSweepGC",
      "-XX:-OmitStackTraceInFastThrow",
      "-XX:+CMSIncrementalMode",
      "-XX:-UseAdaptiveSizePolicy",
      "-XX:+AggressiveOpts",
      "-XX:+AlwaysPreTouch",
      "-Dforge.forceNoStencil=true",
      "-Dfml.ignorePatchDiscrepancies=true",
      "-Dfml.ignoreInvalidMinecraftCertificates=true",
      "-Dfile.encoding=UTF-8",
  };
  for (auto& a : legacy_jvm_head(layout)) out.push_back(std::move(a));
  return out;
}

// The libraries folder stays in front of each path, and the resolver later looks for Maven folders
// such as "org/ow2/asm/asm/" in the path text.
std::vector<fs::path> collect_library_jars(const fs::path& libraries, const platform::FolderGate& gate) {
  std::vector<fs::path> out;
  platform::WalkOptions options;
  options.file_test = platform::FileTest::FollowLinks;
  options.before_open = gate;
  platform::walk_files(libraries, options, [&](const platform::WalkEntry& e) {
    // The extension is compared with its case, so "a.JAR" is passed over, as is a file named just
    // ".jar", which has no extension for std::filesystem.
    if (fs::path(e.name).extension() == ".jar") out.push_back(libraries / e.rel);
    return platform::WalkStep::Continue;
  });
  return out;
}

std::vector<std::string> drop_legacy_gc_flags(std::vector<std::string> options) {
  // The other options keep their order. build_launch_args calls this for the built-in defaults
  // alone, so a server's own arguments pass unchanged.
  std::erase_if(options, [](const std::string& o) {
    return o == "-XX:+AggressiveOpts" || o == "-XX:+UseConcMarkSweepGC" || o == "-XX:+CMSIncrementalMode";
  });
  return options;
}

// Java searches the class path from left to right, so classes in these entries win over the same
// classes in the libraries, and earlier entries win over later ones. With ':' as separator and
// "/g" as game folder, "a.jar" and "b.jar" before "c.jar" give "/g/a.jar:/g/b.jar:c.jar".
std::string apply_classpath_prepend(const fs::path& game_dir, const std::vector<std::string>& entries,
                                    std::string class_path) {
  std::vector<std::string> taken;
  for (const auto& entry : entries) {
    if (trim_ascii(entry).empty() || is_absolute_entry(entry)) {
      log::warn(kTarget, "classpath_prepend: некорректная запись, пропускаю", {log::f("entry", entry)});
      continue;
    }
    fs::path joined = join_entry(game_dir, entry);
    if (!exists_any(joined)) {
      log::warn(kTarget, "classpath_prepend: файл не найден, пропускаю", {log::f("path", joined)});
      continue;
    }
    taken.push_back(path_text(joined));
  }
  // Returning here, and testing for an empty class_path below, keeps stray separators out: Java
  // reads an empty class path element as the current directory.
  if (taken.empty()) return class_path;
  std::string front = join(taken, CLASSPATH_SEPARATOR);
  return class_path.empty() ? front : front.append(CLASSPATH_SEPARATOR).append(class_path);
}

Result<std::vector<std::string>, std::string> build_launch_args(const GameServer& server, const GameLayout& layout,
                                                                uint32_t ram_gib,
                                                                const std::optional<std::string>& nickname) {
  LaunchStyle style = launch_style(server.tags, server.version);
  bool neo = style == LaunchStyle::NeoForge;

  // These checks come before the libraries are walked, so an incomplete game folder is reported by
  // its missing part and not by a Java error later.
  if (!exists_any(layout.client_jar()))
    return fail(fmt::format("Файл клиента Minecraft не найден: {}", path_text(layout.client_jar())));
  if (!exists_any(layout.libraries())) return fail(std::string("Папка libraries не найдена"));
  if (!exists_any(layout.natives()))
    return fail(fmt::format("Папка с нативными библиотеками не найдена: {}", path_text(layout.natives())));

  LibraryList libraries = collect_library_jars(layout.libraries());
  LibraryList class_path_libraries;
  // Legacy has the client jar ahead of the libraries. NeoForge leaves it out here and names it in
  // the ignore list instead.
  if (!neo) class_path_libraries.push_back(layout.client_jar());
  class_path_libraries.insert(class_path_libraries.end(), libraries.begin(), libraries.end());

  NeoForgeResolution resolution;
  std::string ignore_list;
  if (neo) {
    // This has to come before the JVM arguments, since both NeoForge forms carry the ignore list.
    // The same resolution is used again for the class path and the module path.
    resolution = resolve_neoforge(libraries);
    ignore_list = build_ignore_list_arg(layout.client_jar(), resolution, class_path_libraries);
  }

  std::vector<std::string> jvm;
  // An override replaces the defaults as a whole: an empty list counts as set and leaves just the
  // head.
  if (!server.extras.jvm_args) {
    if (neo) {
      jvm = neoforge_default_jvm_args(layout, ignore_list);
    } else {
      jvm = legacy_default_jvm_args(layout);
      // An unset java_major is treated like 8 and keeps the flags.
      if (server.extras.java_major && *server.extras.java_major > 8) jvm = drop_legacy_gc_flags(std::move(jvm));
    }
  } else {
    jvm = neo ? neoforge_jvm_head(layout, ignore_list) : legacy_jvm_head(layout);
    jvm.insert(jvm.end(), server.extras.jvm_args->begin(), server.extras.jvm_args->end());
  }

  std::vector<std::string> args;
  // Integer division rounds down: 5 GiB gives -Xmx5G and -Xms2G.
  uint32_t xms = ram_gib / 2;
  args.push_back(fmt::format("-Xmx{}G", ram_gib));
  args.push_back(fmt::format("-Xms{}G", xms));
  log::info(kTarget, "launch_game: heap allocation", {log::f("xmx_gb", ram_gib), log::f("xms_gb", xms)});
  // HotSpot takes the last of a repeated heap option, so an -Xmx among the server's arguments
  // overrides ram_gib, while the log line above still shows ram_gib.
  args.insert(args.end(), jvm.begin(), jvm.end());

  std::string class_path;
  if (neo) {
    class_path = build_neoforge_classpath(class_path_libraries, resolution, CLASSPATH_SEPARATOR);
  } else {
    std::vector<std::string> texts;
    for (const auto& p : class_path_libraries) texts.push_back(path_text(p));
    class_path = join(texts, CLASSPATH_SEPARATOR);
  }
  // Prepending comes after the NeoForge filtering, so the server's entries are not subject to it.
  if (server.extras.classpath_prepend && !server.extras.classpath_prepend->empty())
    class_path = apply_classpath_prepend(layout.game_dir, *server.extras.classpath_prepend, std::move(class_path));
  args.push_back("-cp");
  args.push_back(std::move(class_path));

  // "-p" takes the next argument as its value, so without modules the pair is left out together.
  if (neo && !resolution.module_path.empty()) {
    args.push_back("-p");
    args.push_back(join(resolution.module_path, CLASSPATH_SEPARATOR));
  }
  // Java reads its own options up to the main class and hands what follows to the game, so JVM
  // options must be added above this line and game arguments below it.
  args.push_back(server.extras.main_class.value_or(neo ? NEOFORGE_MAIN_CLASS : LEGACY_MAIN_CLASS));

  if (neo) {
    for (std::string a : {std::string("--launchTarget"), std::string("forgeclient"), std::string("--fml.fmlVersion"),
                          server.extras.fml_version.value_or(DEFAULT_FML_VERSION), std::string("--fml.neoFormVersion"),
                          server.extras.neoform_version.value_or(DEFAULT_NEOFORM_VERSION), std::string("--fml.mcVersion"),
                          server.version})
      args.push_back(std::move(a));
    // When no jar name yields a version, the option is left out instead of being passed empty.
    if (resolution.neoforge_version) {
      args.push_back("--fml.neoForgeVersion");
      args.push_back(*resolution.neoforge_version);
    }
  } else {
    args.push_back("--tweakClass");
    args.push_back(LEGACY_TWEAK_CLASS);
  }

  args.push_back("--version");
  args.push_back(server.version);
  args.push_back("--accessToken");
  args.push_back("0");
  args.push_back("--userProperties");
  args.push_back("{}");
  args.push_back("--username");
  // By now the game files have been checked, so a missing file is reported before a missing
  // sign-in. The arguments gathered so far are dropped.
  if (!nickname) return fail(std::string("Пользователь не авторизован"));
  args.push_back(*nickname);
  args.push_back("--gameDir");
  args.push_back(path_text(layout.game_dir));
  args.push_back("--assetIndex");
  args.push_back(server.version);
  args.push_back("--assetsDir");
  args.push_back(path_text(layout.assets()));

  log::debug(kTarget, "launch_game: jvm args assembled", {log::display("args", list_notation(args))});
  return args;
}

}  // namespace hv::launcher
