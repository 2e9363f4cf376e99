#include "platform/dir_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::platform {

// The walk's own way into its folders.
struct WalkFolderAccess {
  static std::shared_ptr<WalkFolder> root(int fd) { return std::shared_ptr<WalkFolder>(new WalkFolder(fd)); }
  static std::shared_ptr<WalkFolder> sub(const std::shared_ptr<const WalkFolder>& root, std::string rel) {
    return std::shared_ptr<WalkFolder>(new WalkFolder(root, std::move(rel)));
  }
  static const std::string& rel(const WalkFolder& f) { return f.rel_; }
  static int root_fd(const WalkFolder& f) { return f.root_ ? f.root_->fd_ : f.fd_; }
  static int open_by_names(const WalkFolder& f) { return f.open_by_names(); }
  static void mark_read(WalkFolder& f, const struct stat& st) {
    f.read_ = true;
    f.dev_ = st.st_dev;
    f.ino_ = st.st_ino;
  }
};

namespace {

constexpr unsigned kMaxReaders = 8;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

enum class Kind { File, Folder };

struct Item {
  Kind kind;
  std::string name;
};

// Opens `rel` ("/"-joined names) below the folder `base` one name at a time, following no link;
// -1 with errno set on failure. Holds at most two descriptors at any moment.
int open_below(int base, const std::string& rel) {
  if (rel.empty()) return ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  int fd = base;
  std::string name;
  for (size_t at = 0; at <= rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    name.assign(rel, at, end - at);
    int next = ::openat(fd, name.c_str(), kFolderFlags);
    int err = errno;
    if (fd != base) ::close(fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    fd = next;
    at = end + 1;
  }
  return fd;
}

// Reads one folder's listing through one directory stream, which takes over `fd`. Subfolders
// beyond the depth limit and everything that is neither a file (by the file test) nor a folder
// are left out.
bool read_listing(int fd, int depth, const WalkOptions& options, std::vector<Item>& out) {
  bool skipped = false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return true;
  }
  int dir_fd = ::dirfd(dir);
  bool may_descend = options.max_depth == 0 || depth < options.max_depth;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) skipped = true;  // the rest of this folder cannot be read
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        skipped = true;
        continue;
      }
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_LNK && options.file_test == FileTest::FollowLinks) {
      struct stat st {};
      if (::fstatat(dir_fd, e->d_name, &st, 0) == 0) {
        if (S_ISREG(st.st_mode)) type = DT_REG;
      } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        skipped = true;  // a dangling link is simply no file; anything else went unread
      }
    }
    if (type == DT_REG) {
      out.push_back({Kind::File, std::string(name)});
    } else if (type == DT_DIR && may_descend) {
      out.push_back({Kind::Folder, std::string(name)});
    }
  }
  ::closedir(dir);
  return skipped;
}

// Opens and reads one folder (the root included), honouring the test seam; true when anything
// of it went unread. The folder's handle is closed before this returns.
bool read_folder(WalkFolder& folder, int depth, const WalkOptions& options, std::vector<Item>& out) {
  const std::string& rel = WalkFolderAccess::rel(folder);
  if (depth > 0 && options.before_open && !options.before_open(rel)) return true;
  int fd = WalkFolderAccess::open_by_names(folder);
  if (fd < 0) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return true;
  }
  WalkFolderAccess::mark_read(folder, st);
  return read_listing(fd, depth + 1, options, out);
}

std::string join_rel(std::string_view prefix, std::string_view name) {
  std::string rel;
  rel.reserve(prefix.size() + 1 + name.size());
  rel.append(prefix);
  if (!prefix.empty()) rel += '/';
  rel.append(name);
  return rel;
}

// Depth first, visiting on the spot; a folder's listing is read whole before its entries are
// visited, so no handle stays open across the visits.
class SerialWalk {
 public:
  SerialWalk(const WalkOptions& options, const FileVisitor& visit, WalkFolderPtr root)
      : options_(options), visit_(visit), root_(std::move(root)) {}

  // Walks `folder`; false when the visitor asked to stop.
  bool walk(const std::shared_ptr<WalkFolder>& folder, int depth) {
    std::vector<Item> items;
    if (read_folder(*folder, depth, options_, items)) report.skipped = true;
    WalkFolderPtr shared = folder;
    const std::string& base = WalkFolderAccess::rel(*folder);
    for (const auto& item : items) {
      std::string rel = join_rel(base, item.name);
      if (item.kind == Kind::File) {
        if (visit_(WalkEntry{shared, item.name, rel, depth + 1}) == WalkStep::Stop) return false;
        continue;
      }
      if (!walk(WalkFolderAccess::sub(root_, std::move(rel)), depth + 1)) return false;
    }
    return true;
  }

  WalkReport report;

 private:
  const WalkOptions& options_;
  const FileVisitor& visit_;
  WalkFolderPtr root_;
};

// A folder of the parallel walk: read by any thread, visited in order afterwards.
struct Node {
  std::shared_ptr<WalkFolder> folder;
  int depth = 0;
  std::vector<Item> items;
  std::vector<std::unique_ptr<Node>> children;  // one per Folder item
};

// Reads the whole tree with a few threads. A folder waits in the queue as a name only and is
// opened by the thread that takes it, so the descriptors in use are a few per thread, however
// many folders wait.
class ParallelRead {
 public:
  ParallelRead(const WalkOptions& options, WalkFolderPtr root) : options_(options), root_(std::move(root)) {}

  void run(Node& root) {
    read(root);
    // Any subfolder may hold most of the tree, so one is enough to bring in the helpers.
    unsigned threads = queue_.empty() ? 1 : std::min(kMaxReaders, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    try {
      for (unsigned t = 1; t < threads; ++t) pool.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one share the folders.
    }
    work();
    for (auto& t : pool) t.join();
  }

  bool skipped() const { return skipped_.load(); }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
      if (queue_.empty()) return;
      Node* node = queue_.back();
      queue_.pop_back();
      ++busy_;
      lock.unlock();
      read(*node);
      lock.lock();
      --busy_;
      if (queue_.empty() && busy_ == 0) ready_.notify_all();
    }
  }

  // Reads one node and queues its subfolders; called with the lock released.
  void read(Node& node) {
    if (read_folder(*node.folder, node.depth, options_, node.items)) skipped_ = true;
    std::vector<Node*> found;
    const std::string& base = WalkFolderAccess::rel(*node.folder);
    for (const auto& item : node.items) {
      if (item.kind != Kind::Folder) continue;
      auto child = std::make_unique<Node>();
      child->folder = WalkFolderAccess::sub(root_, join_rel(base, item.name));
      child->depth = node.depth + 1;
      found.push_back(child.get());
      node.children.push_back(std::move(child));
    }
    if (found.empty()) return;
    std::lock_guard lock(mutex_);
    // Reversed, so the stack hands out the first subfolder first.
    queue_.insert(queue_.end(), found.rbegin(), found.rend());
    ready_.notify_all();
  }

  const WalkOptions& options_;
  WalkFolderPtr root_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Node*> queue_;
  int busy_ = 0;
  std::atomic<bool> skipped_{false};
};

// The visiting half of the parallel walk, in walk order.
bool visit_tree(const Node& node, const FileVisitor& visit, std::string& rel) {
  WalkFolderPtr shared = node.folder;
  size_t child = 0;
  for (const auto& item : node.items) {
    if (item.kind == Kind::Folder) {
      if (!visit_tree(*node.children[child++], visit, rel)) return false;
      continue;
    }
    rel = join_rel(WalkFolderAccess::rel(*node.folder), item.name);
    if (visit(WalkEntry{shared, item.name, rel, node.depth + 1}) == WalkStep::Stop) return false;
  }
  return true;
}

class WalkCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "walk"; }
  std::string message(int code) const override {
    if (static_cast<WalkError>(code) == WalkError::FolderMoved) return "the folder is no longer where the walk found it";
    return "walk error";
  }
};

}  // namespace

const std::error_category& walk_category() {
  static const WalkCategory category;
  return category;
}

WalkFolder::~WalkFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int WalkFolder::open_by_names() const { return open_below(WalkFolderAccess::root_fd(*this), rel_); }

std::error_code WalkFolder::remove_file(const std::string& name) const {
  // The root acts through its own handle; any other folder must be found again at its place.
  int dir = fd_;
  if (root_) {
    dir = open_by_names();
    if (dir < 0) return {errno, std::system_category()};
    struct stat st {};
    if (::fstat(dir, &st) != 0) {
      int err = errno;
      ::close(dir);
      return {err, std::system_category()};
    }
    if (!read_ || st.st_dev != dev_ || st.st_ino != ino_) {
      ::close(dir);
      return WalkError::FolderMoved;
    }
  }
  // Without AT_REMOVEDIR a folder is refused, and a link is removed as itself.
  int rc = ::unlinkat(dir, name.c_str(), 0);
  int err = errno;
  if (dir != fd_) ::close(dir);
  if (rc != 0) return {err, std::system_category()};
  return {};
}

WalkReport walk_files(const std::filesystem::path& root, const WalkOptions& options, const FileVisitor& visit) {
  // The walked folder itself may be reached through a link; nothing below it is.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return WalkReport{true};
  auto top = WalkFolderAccess::root(fd);
  if (!options.parallel) {
    SerialWalk walk(options, visit, top);
    walk.walk(top, 0);
    return walk.report;
  }
  Node tree;
  tree.folder = top;
  ParallelRead reader(options, top);
  reader.run(tree);
  std::string rel;
  visit_tree(tree, visit, rel);
  return WalkReport{reader.skipped()};
}

}  // namespace hv::platform
