#pragma once
// The server's Java runtime: fetched from the service's Java file list into <game folder>/java,
// by length; the folder is emptied first when the runtime's release file has changed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "core/event_sink.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "pipeline/file_downloader.hpp"
#include "platform/target.hpp"

namespace hv {

// The runtime key of the build's own platform: a Linux launcher must not install a Windows runtime.
inline constexpr std::string_view JAVA_PLATFORM = platform::TARGET.java_runtime_key;

struct JavaManifestEntry {
  std::string path;
  std::string url;
  std::optional<uint64_t> size;
  std::optional<std::string> hash;
};

struct JavaManifest {
  std::vector<JavaManifestEntry> files;
};

// The step's own client, used for the release request only (connect 30 s, that request 120 s,
// no user agent).
HttpClient::Options java_client_options();

Result<void, std::string> ensure_java_runtime(Runtime& rt, EventSink& app, std::string_view server_id,
                                              const std::filesystem::path& game_dir,
                                              const DownloaderTuning& tuning = {});

std::optional<DownloadTask> java_entry_to_task(const std::filesystem::path& java_dir, const JavaManifestEntry& entry);
std::vector<DownloadTask> collect_java_tasks(const std::filesystem::path& java_dir,
                                             const std::vector<JavaManifestEntry>& entries);
// Empties the Java folder when the service's release file differs from the local one.
void verify_java_release(const HttpClient& client, const std::filesystem::path& java_dir,
                         const std::vector<DownloadTask>& tasks);
// The tasks whose file is missing, not a regular file, or of another known length.
std::vector<DownloadTask> filter_missing_files(std::vector<DownloadTask> tasks);

}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<JavaManifestEntry> {
  static constexpr std::string_view name = "JavaManifestEntry";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("path", &JavaManifestEntry::path), field("url", &JavaManifestEntry::url),
                                          field("size", &JavaManifestEntry::size).or_empty(),
                                          field("hash", &JavaManifestEntry::hash).or_empty());
    return f;
  }
};
template <>
struct RecordTraits<JavaManifest> {
  static constexpr std::string_view name = "JavaManifest";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("files", &JavaManifest::files));
    return f;
  }
};
}  // namespace hv::json
