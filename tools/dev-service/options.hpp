#pragma once
// Command-line options of the development service. The demo accounts live here: they exist
// for local development only and never reach the product.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devsvc {

struct Account {
  std::string id;
  std::string nickname;
  std::string password;
  std::optional<std::string> code;         // the authenticator code, when the account has a second factor
  std::optional<std::string> backup_code;  // accepted once instead of the code
  std::string role_name;
  std::string role_display;
  std::string role_color;
  int priority = 0;
};

struct UpdateOffer {
  std::string version;
  std::uint64_t serial = 1;
  bool force = false;
  std::optional<std::filesystem::path> build;  // the file served as the new build; a small script when unset
  std::filesystem::path key;                   // PKCS#8 PEM Ed25519 private key that signs the digest
};

struct Options {
  int port = 0;  // 0: any free port
  std::vector<Account> accounts;
  std::optional<UpdateOffer> update;
  // Real jars under <game_jars>/<server id>/ replace the client jar and libraries of the server's
  // tree, and the runtime's bin/java runs this machine's JVM.
  std::optional<std::filesystem::path> game_jars;
};

Options default_options();

// Reads argv over the defaults; on a bad option the error text is returned instead.
struct ParseResult {
  std::optional<Options> options;
  std::string error;
  bool help = false;
};
ParseResult parse_options(int argc, char** argv);

std::string usage_text();

}  // namespace devsvc
