#pragma once
// The program's one recursive walk over a folder tree. Each folder is read through one directory
// stream; an entry or a folder that cannot be read is skipped and the walk goes on with its
// siblings; links are never walked into. The walk reports whether it skipped anything, so a
// caller that needs the whole tree can tell a partial answer from a full one.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace hv::platform {

class WalkFolder;
using WalkFolderPtr = std::shared_ptr<const WalkFolder>;

// One regular file found by the walk.
struct WalkEntry {
  const WalkFolderPtr& folder;  // the folder that lists it; a caller may keep it to act on the entry
  std::string_view name;        // the name exactly as the folder lists it
  std::string_view rel;         // the names from the root down, joined with "/"
  int depth;                    // 1 for the root's own entries
};

enum class WalkStep { Continue, Stop };

// Test seam: called with a folder's relative path just before the walk opens it; false refuses
// the folder as if it could not be read.
using FolderGate = std::function<bool(std::string_view rel)>;

// Which entries count as regular files: the listed entry itself, or also a link to a regular file.
enum class FileTest { Entry, FollowLinks };

struct WalkOptions {
  int max_depth = 0;  // deepest entries listed, the root being depth 0; 0: no limit
  FileTest file_test = FileTest::Entry;
  // Folders are read by a few threads at once; the visitor still sees every file in walk order,
  // on the calling thread, once the whole tree is read.
  bool parallel = false;
  // Never asked about the root; asked from the reading threads when parallel.
  FolderGate before_open;
};

struct WalkReport {
  bool skipped = false;  // an entry or folder (the root included) could not be read
};

using FileVisitor = std::function<WalkStep(const WalkEntry&)>;

// Calls `visit` for every regular file under `root`, depth first in the order each folder lists
// its entries, until it answers Stop.
WalkReport walk_files(const std::filesystem::path& root, const WalkOptions& options, const FileVisitor& visit);

// Shared by the folders of one walk: how many of them still hold their handle after reading.
struct WalkHandleBudget {
  std::atomic<int> kept{0};
};

// A folder the walk has read. It holds its directory handle while the walk can afford it; after
// that, acting on an entry opens the folder again name by name from the root, following no link.
class WalkFolder {
 public:
  WalkFolder(WalkFolderPtr parent, std::string name, int fd, std::shared_ptr<WalkHandleBudget> budget)
      : parent_(std::move(parent)), name_(std::move(name)), fd_(fd), budget_(std::move(budget)) {}
  ~WalkFolder();
  WalkFolder(const WalkFolder&) = delete;
  WalkFolder& operator=(const WalkFolder&) = delete;

  // Removes the entry `name` of this folder itself: never a folder, never what a link points to.
  std::error_code remove_file(const std::string& name) const;

 private:
  friend struct WalkFolderAccess;  // the walk itself
  // The handle while it is open, -1 once given up.
  int fd() const { return fd_; }
  // Once the folder is read: keeps the handle while the budget allows, else closes it.
  void keep_or_release_handle();
  // A fresh handle to this folder, opened from the nearest ancestor still open; -1 on failure.
  int open_again() const;

  WalkFolderPtr parent_;
  std::string name_;
  int fd_;
  bool counted_ = false;
  std::shared_ptr<WalkHandleBudget> budget_;
};

}  // namespace hv::platform
