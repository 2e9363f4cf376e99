#pragma once
// The development service's HTTP routes over the published records.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <httplib.h>

#include "catalogue.hpp"
#include "options.hpp"
#include "update_offer.hpp"

namespace devsvc {

class DevService {
 public:
  DevService(Options options, std::optional<SignedBuild> build, std::vector<PublishedServer> servers);

  // Binds 127.0.0.1 on the configured port (0: any free one); false when that fails.
  bool bind();
  // "http://127.0.0.1:<port>", valid after bind().
  const std::string& base() const { return base_; }
  // Serves until stop() is called from another thread.
  void serve();
  void stop() { server_.stop(); }

 private:
  void routes();
  void login(const httplib::Request& req, httplib::Response& res);
  // The account of the request's bearer token; answers 401 and returns null otherwise.
  const Account* signed_in(const httplib::Request& req, httplib::Response& res);
  const PublishedServer* server_of(const std::string& id, httplib::Response& res);
  void updates(const httplib::Request& req, httplib::Response& res);
  std::string issue_token(size_t account);

  Options options_;
  std::optional<SignedBuild> build_;
  std::vector<PublishedServer> servers_;
  httplib::Server server_;
  std::string base_;
  std::mutex mu_;
  std::unordered_map<std::string, size_t> tokens_;  // token -> account index
  std::set<size_t> backup_used_;                    // accounts whose backup code is spent
};

}  // namespace devsvc
