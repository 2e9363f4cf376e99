#pragma once
// The program's one recursive walk over a folder tree. Each folder is read through one directory
// stream; an entry or a folder that cannot be read is skipped and the walk goes on with its
// siblings; links are never walked into. The walk reports whether it skipped anything, so a
// caller that needs the whole tree can tell a partial answer from a full one. Whatever the width
// or depth of the tree, it holds only a few descriptors at once: a folder is opened when a
// thread reads it and closed as soon as it is read.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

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

// A folder the walk has read. The walk holds no handle of it once its listing is read: the walk
// keeps the walked folder's own handle (the root's) while any of its folders lives, and reaches
// every other folder again by its names from there, following no link. One rule for acting on an
// entry: nothing is done in a folder that no longer sits at its place under the walked folder,
// that is, when the folder its names now lead to (no link followed) is not the very folder the
// walk read, or when they lead nowhere. It is checked just before each action.
class WalkFolder {
 public:
  ~WalkFolder();
  WalkFolder(const WalkFolder&) = delete;
  WalkFolder& operator=(const WalkFolder&) = delete;

  // Removes the entry `name` of this folder itself: never a folder, never what a link points to.
  // Fails with WalkError::FolderMoved when the folder is no longer at its place.
  std::error_code remove_file(const std::string& name) const;

 private:
  friend struct WalkFolderAccess;  // the walk itself
  WalkFolder(int root_fd) : fd_(root_fd) {}
  WalkFolder(std::shared_ptr<const WalkFolder> root, std::string rel) : root_(std::move(root)), rel_(std::move(rel)) {}
  // A fresh handle to this folder, opened by its names from the root without following links;
  // -1 with errno set when that fails.
  int open_by_names() const;

  std::shared_ptr<const WalkFolder> root_;  // none for the root itself
  std::string rel_;                         // the names from the root down, "/"-joined
  int fd_ = -1;                             // the root's handle; no other folder holds one
  // Which folder the walk read, once it has read it.
  bool read_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Why acting on an entry was refused although the system would have allowed it.
enum class WalkError { FolderMoved = 1 };
const std::error_category& walk_category();
inline std::error_code make_error_code(WalkError e) { return {static_cast<int>(e), walk_category()}; }

}  // namespace hv::platform

template <>
struct std::is_error_code_enum<hv::platform::WalkError> : std::true_type {};
