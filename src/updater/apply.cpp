#include "updater/apply.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <limits>

#include <fmt/format.h>

#include "api/http_client.hpp"
#include "api/text.hpp"
#include "api/web_transfer.hpp"
#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "updater/bootstrap.hpp"
#include "updater/serial.hpp"
#include "api/text.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::check";
constexpr std::string_view kRootTarget = "halvane_lib::updater";
constexpr std::string_view kApiTarget = "halvane_lib::api::client";
namespace fs = std::filesystem;

std::error_code last_errno() { return {errno, std::generic_category()}; }

// The download file, written with plain descriptors so that it can be forced to disk.
class DestFile {
 public:
  ~DestFile() { close(); }
  std::error_code create(const fs::path& p) {
    // Executable, since the file becomes the launcher itself.
    fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    return fd_ < 0 ? last_errno() : std::error_code{};
  }
  std::error_code write_all(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_errno();
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return {};
  }
  std::error_code sync() { return ::fsync(fd_) != 0 ? last_errno() : std::error_code{}; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One streamed download into dest, with the digest computed from the chunks as they arrive.
struct Transfer {
  Transfer(CURL* c, EventSink* a, const std::string& u, const fs::path& d) : curl(c), app(a), url(u), dest(d) {}
  CURL* curl;
  EventSink* app;
  const std::string& url;
  const fs::path& dest;
  bool headers_done = false;  // the final answer's status and headers have arrived
  bool begun = false;
  std::optional<LauncherError> failure;  // our own reason for stopping the transfer
  DestFile file;
  Sha256 sha;
  std::optional<updater::DownloadProgressEvents> progress;

  // Status test, dest creation and the first event, once the answer's headers are known.
  bool begin() {
    begun = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      log::warn(kTarget, "apply_update: download rejected",
                {log::display("status", api::status_line(static_cast<uint16_t>(status))), log::f("url", url)});
      failure = LauncherError::other(fmt::format("Не удалось скачать обновление (код {}), попробуйте позже", status));
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const uint64_t total = length > 0 ? static_cast<uint64_t>(length) : 0;
    if (std::error_code ec = file.create(dest)) {
      failure = update_write_error(ec);
      return false;
    }
    progress.emplace(app, total);
    progress->start();
    return true;
  }

  bool chunk(const char* data, size_t size) {
    if (!begun && !begin()) return false;
    sha.update(data, size);
    if (std::error_code ec = file.write_all(data, size)) {
      failure = update_write_error(ec);
      return false;
    }
    progress->add(size);
    return true;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->chunk(data, size * count) ? size * count : 0;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      char* redirect = nullptr;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &redirect);
      // Interim answers and redirects being followed are not the answer yet.
      if (status >= 200 && !(status >= 300 && status < 400 && redirect != nullptr)) t->headers_done = true;
    }
    return size * count;
  }
};

// Steps 7 to 12: GET, status test, streamed write with digest and events, flush to disk.
LResult<Sha256Digest> download(CURL* curl, EventSink* app, const std::string& url, const fs::path& dest) {
  Transfer t{curl, app, url, dest};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  CURLcode rc = curl_easy_perform(curl);

  if (t.failure) return fail(std::move(*t.failure));
  if (rc != CURLE_OK) {
    NetworkError err = network_error_from_curl(rc, errbuf);
    // Before the answer this is the request's failure; during the body it has no line of its own.
    if (!t.headers_done) log::warn(kApiTarget, "api: request failed", {log::display("error", err.detail)});
    return fail(LauncherError::network(std::move(err)));
  }
  if (!t.begun && !t.begin()) return fail(std::move(*t.failure));
  if (std::error_code ec = t.file.sync()) return fail(update_write_error(ec));
  t.file.close();
  return t.sha.finish();
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Set while a run is under way: a second run would delete the first one's download, or swap
// its half-written file into place.
std::atomic_flag APPLY_RUNNING;

// Holds APPLY_RUNNING for one run; `held` is false when another run already has it.
class OneRunAtATime {
 public:
  OneRunAtATime() : held(!APPLY_RUNNING.test_and_set()) {}
  ~OneRunAtATime() {
    if (held) APPLY_RUNNING.clear();
  }
  OneRunAtATime(const OneRunAtATime&) = delete;
  OneRunAtATime& operator=(const OneRunAtATime&) = delete;
  const bool held;
};

LauncherError failed(LauncherError err) {
  log::error(kTarget, "apply_update: failed", {log::f("error", err)});
  return err;
}

// Hands the single instance over and starts the new build; the process then ends with 0.
void restart(AppHandle& app, const fs::path& current) {
  auto signal = std::make_shared<std::promise<void>>();
  std::future<void> released = signal->get_future();
  bool handed_over = true;
  try {
    app.run_on_main_thread([&app, signal] {
      release_single_instance_lock(app);
      signal->set_value();
    });
  } catch (const std::exception& e) {
    handed_over = false;
    log::warn(kRootTarget, "updater: could not release the single-instance lock", {log::display("error", e.what())});
  }
  signal.reset();  // a closure dropped unrun then breaks the promise instead of hanging the wait
  if (handed_over) released.wait();

  if (auto started = updater::start_executable(current); !started)
    log::error(kRootTarget, "updater: relaunch failed, exiting so the next start runs the new version",
               {log::display("error", error_text(started.error()))});
  app.exit_process(0);
}

}  // namespace

void emit_update_progress(EventSink* app, std::string_view stage, double progress) {
  if (app == nullptr) return;
  try {
    app->emit("update_progress", json::to_json(UpdateProgress{std::string(stage), progress}));
  } catch (const std::exception&) {
    // A failed emit only loses one progress step.
  }
}

void updater::DownloadProgressEvents::add(uint64_t bytes) {
  downloaded_ += bytes;
  if (total_ == 0) return;
  // Multiplying first keeps whole percents exact (580 of 1000 is 58, not 57.99999999999999).
  const double percent = static_cast<double>(downloaded_) * 100.0 / static_cast<double>(total_);
  uint64_t whole = 0;
  if (percent >= 18446744073709551616.0)
    whole = std::numeric_limits<uint64_t>::max();
  else if (percent > 0)
    whole = static_cast<uint64_t>(percent);
  if (last_percent_ <= std::numeric_limits<uint64_t>::max() - 2 && whole >= last_percent_ + 2) {
    last_percent_ = whole;
    emit_update_progress(app_, "downloading", percent);
  }
}

LResult<fs::path> current_exe_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    log::error(kTarget, "updater: current_exe failed", {log::display("error", error_text(ec))});
    return fail(LauncherError::other("Не удалось найти файл лаунчера"));
  }
  return exe;
}

LResult<UpdaterClient> updater_http_client() {
  UpdaterClient curl(curl_easy_init());
  if (!curl) return fail(LauncherError::network(NetworkError{NetworkError::Kind::Transport, "curl_easy_init failed"}));
  const std::string agent(API_USER_AGENT);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, agent.c_str());  // copied by libcurl
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(UPDATE_CONNECT_TIMEOUT).count()));
  // A read time-out: fewer than 1 byte per second for 60 s ends the transfer; the whole
  // download has no limit.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(UPDATE_READ_TIMEOUT.count()));
  // The offer's address comes from the network: only web transfers, never local files.
  web_only(curl.get());
  follow_web_redirects(curl.get());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  return curl;
}

LauncherError update_write_error(std::error_code ec) {
  log::error(kTarget, "apply_update: could not write the downloaded file", {log::display("error", error_text(ec))});
  return LauncherError::other("Не удалось сохранить обновление на диск");
}

Result<void, LauncherError> verify_update_file(const Sha256Digest& digest, const UpdateInfo& offer, EventSink* app) {
  const std::string computed = hex_lower(digest);
  log::info(kTarget, "apply_update: SHA-256 check", {log::f("computed", computed), log::f("expected", offer.sha256)});
  if (!equal_ignoring_ascii_case(api::trim_unicode(offer.sha256), computed))
    return fail(LauncherError::other("Обновление скачалось с ошибкой, попробуйте ещё раз"));
  emit_update_progress(app, "verifying", 100.0);
  log::info(kTarget, "apply_update: verifying ed25519 signature");
  return verify_update_signature(digest, offer.signature);
}

void release_single_instance_lock(AppHandle& app) { app.release_single_instance(); }

LResult<void> apply_update(AppHandle& app) { return updater::apply_update(app, updater::ApplyOptions{}); }

LResult<void> updater::apply_update(AppHandle& app, const ApplyOptions& options) {
  OneRunAtATime run;
  if (!run.held) {
    log::warn(kTarget, "apply_update: already running");
    return fail(LauncherError::other("Обновление уже устанавливается"));
  }
  auto offer = check_update(LAUNCHER_VERSION);
  if (!offer) return fail(std::move(offer.error()));
  if (!offer->has_value()) return fail(LauncherError::other("Нет доступных обновлений"));
  const UpdateInfo& info = **offer;

  fs::path current;
  if (options.exe) {
    current = *options.exe;
  } else {
    auto exe = current_exe_path();
    if (!exe) return fail(failed(std::move(exe.error())));
    current = std::move(*exe);
  }
  const fs::path dest = with_extension_replaced(current, "new.exe");
  ::unlink(dest.c_str());  // a leftover of an earlier run; any outcome is fine

  log::info(kTarget, "apply_update: downloading", {log::f("url", info.url), log::f("dest", dest)});
  auto downloaded = [&]() -> LResult<Sha256Digest> {
    auto client = updater_http_client();
    if (!client) return fail(std::move(client.error()));
    auto digest = download(client->get(), &app, info.url, dest);
    if (!digest) return digest;
    if (auto verified = verify_update_file(*digest, info, &app); !verified) return fail(std::move(verified.error()));
    return digest;
  }();
  if (!downloaded) {
    ::unlink(dest.c_str());
    return fail(failed(std::move(downloaded.error())));
  }

  emit_update_progress(&app, "applying", 100.0);
  log::info(kTarget, "apply_update: swapping binary");
  auto swapped = swap_binary(current, dest, options.files ? *options.files : real_swap_files(), options.swap_retry_delay);
  if (!swapped) return fail(failed(std::move(swapped.error())));

  if (auto saved = save_applied_serial(info.serial); !saved)
    log::warn(kTarget, "apply_update: binary replaced but the serial was not saved", {log::f("error", saved.error())});
  log::info(kTarget, "apply_update: complete");

  restart(app, current);
  // Only a test's application handle comes back from exit_process.
  return {};
}

}  // namespace hv
