#pragma once
// One running launcher per user. The first start holds an flock(2)ed lock file and listens on a
// Unix socket next to it; a later start finds the lock taken, connects, hands over its arguments
// and working folder (the first instance then shows itself) and ends. The first instance can give
// both up on demand, so that a freshly installed build can start as the new first instance.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace hv::platform {

// What a second start hands to the running instance.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

struct SingleInstanceOptions {
  // Folder of the lock file and the socket; empty: the user's runtime folder (see runtime_folder),
  // or the private folder there when the runtime folder is too deep for a socket address.
  std::filesystem::path dir;
  std::string name = "halvane";  // "<name>.lock", "<name>.sock"
  // This start's arguments and working folder, sent when another instance is running.
  SecondStart self;
  // Runs on the listener thread of the first instance for each later start; the caller moves it
  // to whatever thread it needs.
  std::function<void(SecondStart)> on_second_start;
};

class SingleInstance {
 public:
  enum class Role { First, Second };

  // Becomes the first instance, or hands over to the running one (Role::Second). Fails when the
  // folder cannot be used or a running instance holds the lock but does not answer.
  static Result<std::unique_ptr<SingleInstance>, std::string> start(SingleInstanceOptions options);

  virtual ~SingleInstance() = default;
  virtual Role role() const = 0;
  // Stops listening, removes the socket and drops the lock. Idempotent; the first instance calls
  // it before a new build starts, and the destructor calls it too.
  virtual void release() = 0;
  virtual bool released() const = 0;
};

// XDG_RUNTIME_DIR when it names a folder, else /tmp/halvane-<uid> (created 0700; refused unless
// it is a real folder owned by this user).
Result<std::filesystem::path, std::string> runtime_folder();

}  // namespace hv::platform
