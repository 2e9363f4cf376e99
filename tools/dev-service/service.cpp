/*
 * Answers the launcher's HTTP calls from data prepared before the start: accounts, published
 * servers and an optional signed build. A login trades a nickname and password, plus a code where
 * the account has one, for a bearer token that the account, server, file-list and Java-manifest
 * routes require. Update checks and downloads need no token. Requests run on several threads, so
 * the token table and the spent backup codes, the state that changes while serving, are guarded by
 * one mutex.
 */
#include "service.hpp"

#include <openssl/rand.h>

#include <cstdio>

#include "platform/target.hpp"

namespace devsvc {
namespace {

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& text) {
  send_json(res, status, Json{{"error", text}});
}

// The pointer leads into obj and lives no longer than it does. A missing field and one that is not
// a string both give null.
const std::string* string_field(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The path is a key into the tree held in memory; no file is opened for the request.
void serve_file(const FileTree& tree, const std::string& path, httplib::Response& res) {
  const ServedFile* f = tree.find(path);
  if (!f) {
    send_error(res, 404, "Файл не найден");
    return;
  }
  res.status = 200;
  res.set_content(f->bytes, "application/octet-stream");
}

}  // namespace

DevService::DevService(Options options, std::optional<SignedBuild> build, std::vector<PublishedServer> servers)
    : options_(std::move(options)), build_(std::move(build)), servers_(std::move(servers)) {
  // Only registers the handlers. base_ is still empty here, which is fine because they read it per
  // request, after bind() has set it.
  routes();
  // A worker per connection the launcher may hold open (sixteen downloads, the API calls): with
  // fewer, a download waits for an idle kept-alive connection to time out.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second service share the port.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // One line per request on standard error; the Authorization header is never shown.
  server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "dev-service: %s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
}

// Must succeed before serve(), which listens on the socket bound here.
bool DevService::bind() {
  int port = options_.port;
  if (port == 0) {
    // The system picks the port, and the number returned is the one that goes into base_.
    port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
  } else if (!server_.bind_to_port("127.0.0.1", port)) {
    return false;
  }
  base_ = "http://127.0.0.1:" + std::to_string(port);
  return true;
}

void DevService::serve() { server_.listen_after_bind(); }

// 24 random bytes become 48 hexadecimal digits, so a token is 52 characters with its prefix. It
// stays valid until the service ends, and a further login adds another token beside it.
std::string DevService::issue_token(size_t account) {
  unsigned char raw[24];
  RAND_bytes(raw, sizeof raw);
  std::string token = "dev-";
  // Two digits and the terminating null that snprintf writes.
  char hex[3];
  for (unsigned char c : raw) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    token += hex;
  }
  // Takes mu_ itself, so a caller must not hold it: the mutex is not recursive.
  std::lock_guard lk(mu_);
  tokens_[token] = account;
  return token;
}

void DevService::login(const httplib::Request& req, httplib::Response& res) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // ends in the 400 below.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  const std::string* nickname = body.is_object() ? string_field(body, "nickname") : nullptr;
  const std::string* password = body.is_object() ? string_field(body, "password") : nullptr;
  if (!nickname || !password) return send_error(res, 400, "Неверный запрос");

  for (size_t i = 0; i < options_.accounts.size(); ++i) {
    const Account& a = options_.accounts[i];
    if (a.nickname != *nickname) continue;
    // Leaves for the same 401 as an unknown nickname, so the answer does not tell which of the two
    // was wrong.
    if (a.password != *password) break;
    if (a.code) {
      const std::string* code = string_field(body, "code");
      // The password was right but no code came: a 200 with a null token asks the launcher to send
      // the login again with one.
      if (!code) return send_json(res, 200, Json{{"token", nullptr}, {"requiresTwoFactor", true}});
      auto backup = body.find("useBackup");
      bool use_backup = backup != body.end() && backup->is_boolean() && backup->get<bool>();
      if (use_backup) {
        // One lock covers both the check and the marking, so two logins at once cannot both spend
        // the code. It is released at the end of this block, before issue_token locks again.
        std::lock_guard lk(mu_);
        if (!a.backup_code || *code != *a.backup_code || backup_used_.count(i))
          return send_error(res, 401, "Неверный резервный код");
        backup_used_.insert(i);
      } else if (*code != *a.code) {
        return send_error(res, 401, "Неверный код подтверждения");
      }
    }
    return send_json(res, 200, Json{{"token", issue_token(i)}, {"requiresTwoFactor", false}});
  }
  send_error(res, 401, "Неверный логин или пароль");
}

// On null the 401 is already written to res, so callers just return.
const Account* DevService::signed_in(const httplib::Request& req, httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.rfind(prefix, 0) == 0) {
    std::lock_guard lk(mu_);
    auto it = tokens_.find(header.substr(prefix.size()));
    // The pointer stays usable after the lock is released, since the accounts do not change while
    // serving.
    if (it != tokens_.end()) return &options_.accounts[it->second];
  }
  send_error(res, 401, "Требуется вход");
  return nullptr;
}

// As with signed_in, null means the error answer is already in res.
const PublishedServer* DevService::server_of(const std::string& id, httplib::Response& res) {
  for (const auto& s : servers_)
    if (s.record["id"] == id) return &s;
  send_error(res, 404, "Сервер не найден");
  return nullptr;
}

void DevService::updates(const httplib::Request& req, httplib::Response& res) {
  const std::string current = req.matches[1];
  // Without an offer, or for the build that is offered, there is nothing newer.
  if (!options_.update || !build_ || current == options_.update->version) {
    res.status = 204;
    return;
  }
  const UpdateOffer& u = *options_.update;
  send_json(res, 200,
            Json{{"version", u.version},
                 {"notes", "Сборка для разработки " + u.version},
                 {"pubDate", "2026-12-19T00:00:00Z"},
                 {"url", base_ + "/builds/Halvane%20Launcher.exe"},
                 {"signature", build_->signature_b64},
                 {"sha256", build_->sha256_hex},
                 {"serial", u.serial},
                 {"forceUpdate", u.force}});
}

// Every handler captures this, so the service object must stay in place for as long as it serves.
void DevService::routes() {
  server_.Post("/api/launcher/login", [this](const httplib::Request& req, httplib::Response& res) { login(req, res); });
  server_.Get("/api/launcher/me", [this](const httplib::Request& req, httplib::Response& res) {
    if (const Account* a = signed_in(req, res)) send_json(res, 200, user_record(*a));
  });
  server_.Get("/api/launcher/servers", [this](const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    Json list = Json::array();
    for (const auto& s : servers_) list.push_back(s.record);
    send_json(res, 200, list);
  });
  server_.Get(R"(/api/launcher/servers/([^/]+)/files)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!signed_in(req, res)) return;
    if (const auto* s = server_of(req.matches[1], res)) send_json(res, 200, files_list(base_, req.matches[1], s->game));
  });
  server_.Get(R"(/api/launcher/servers/([^/]+)/java/([^/]+))", [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
    if (!signed_in(req, res)) return;
    const auto* s = server_of(req.matches[1], res);
    if (!s) return;
    // Only this build's platform has a runtime: a launcher asking for another one is wrong.
    if (req.matches[2].str() != hv::platform::TARGET.java_runtime_key)
      return send_error(res, 404, "Нет среды Java для этой платформы");
    send_json(res, 200, java_manifest(base_, req.matches[1], s->java));
  });
  // The system and architecture are fixed parts of the route, so a check for another platform
  // matches no route; only the version is captured.
  const std::string updates_route = "/api/launcher/updates/" + std::string(hv::platform::TARGET.update_os) + "/" +
                                    std::string(hv::platform::TARGET.update_arch) + "/([^/]+)";
  server_.Get(updates_route,
              [this](const httplib::Request& req, httplib::Response& res) { updates(req, res); });

  // Downloads: no token, as the launcher fetches them.
  server_.Get(R"(/files/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    // The second group also takes slashes, so "libraries/a/b.jar" arrives whole as the tree path.
    if (const auto* s = server_of(req.matches[1], res)) serve_file(s->game, req.matches[2], res);
  });
  server_.Get(R"(/java/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    if (const auto* s = server_of(req.matches[1], res)) serve_file(s->java, req.matches[2], res);
  });
  // Written with a plain space because the library decodes the path before matching; the offer's
  // url carries it as %20.
  server_.Get("/builds/Halvane Launcher.exe", [this](const httplib::Request&, httplib::Response& res) {
    if (!build_) return send_error(res, 404, "Обновлений нет");
    res.status = 200;
    res.set_content(build_->bytes, "application/octet-stream");
  });
}

}  // namespace devsvc
