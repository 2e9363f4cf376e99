#include "platform/dir_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hv::platform {

// The walk's own way into a folder's handle.
struct WalkFolderAccess {
  static int fd(const WalkFolder& f) { return f.fd(); }
  static void keep_or_release_handle(WalkFolder& f) { f.keep_or_release_handle(); }
  static int open_again(const WalkFolder& f) { return f.open_again(); }
};

namespace {

// Folders that keep their handle after reading, so that acting on their entries later needs no
// new look-up; the rest are opened again when needed. Well under the usual limit of 1024.
constexpr int kKeptHandles = 128;
constexpr unsigned kMaxReaders = 8;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

enum class Kind { File, Folder };

struct Item {
  Kind kind;
  std::string name;
};

// Reads one folder's listing through one directory stream. Subfolders beyond the depth limit and
// everything that is neither a file (by the file test) nor a folder are left out.
bool read_listing(int dir_fd, int depth, const WalkOptions& options, std::vector<Item>& out) {
  bool skipped = false;
  int stream_fd = ::dup(dir_fd);
  DIR* dir = stream_fd < 0 ? nullptr : ::fdopendir(stream_fd);
  if (dir == nullptr) {
    if (stream_fd >= 0) ::close(stream_fd);
    return true;
  }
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

// Opens the subfolder `name` of `parent`, honouring the test seam.
int open_folder(const WalkFolder& parent, const std::string& name, std::string_view rel, const WalkOptions& options) {
  if (options.before_open && !options.before_open(rel)) return -1;
  int parent_fd = WalkFolderAccess::fd(parent);
  int reopened = -1;
  if (parent_fd < 0) parent_fd = reopened = WalkFolderAccess::open_again(parent);
  if (parent_fd < 0) return -1;
  int fd = ::openat(parent_fd, name.c_str(), kFolderFlags);
  if (reopened >= 0) ::close(reopened);
  return fd;
}

std::string join_rel(std::string_view prefix, std::string_view name) {
  std::string rel;
  rel.reserve(prefix.size() + 1 + name.size());
  rel.append(prefix);
  if (!prefix.empty()) rel += '/';
  rel.append(name);
  return rel;
}

// Depth first, visiting on the spot: the folders on the current path hold their handles.
class SerialWalk {
 public:
  SerialWalk(const WalkOptions& options, const FileVisitor& visit, std::shared_ptr<WalkHandleBudget> budget)
      : options_(options), visit_(visit), budget_(std::move(budget)) {}

  // Walks `folder`; false when the visitor asked to stop.
  bool walk(const std::shared_ptr<WalkFolder>& folder, std::string& rel, int depth) {
    std::vector<Item> items;
    if (read_listing(WalkFolderAccess::fd(*folder), depth + 1, options_, items)) report.skipped = true;
    WalkFolderPtr shared = folder;
    size_t base = rel.size();
    bool go_on = true;
    for (const auto& item : items) {
      rel.resize(base);
      if (base) rel += '/';
      rel += item.name;
      if (item.kind == Kind::File) {
        if (visit_(WalkEntry{shared, item.name, rel, depth + 1}) == WalkStep::Stop) {
          go_on = false;
          break;
        }
        continue;
      }
      int fd = open_folder(*folder, item.name, rel, options_);
      if (fd < 0) {
        report.skipped = true;
        continue;
      }
      auto sub = std::make_shared<WalkFolder>(shared, item.name, fd, budget_);
      if (!walk(sub, rel, depth + 1)) {
        go_on = false;
        break;
      }
    }
    rel.resize(base);
    WalkFolderAccess::keep_or_release_handle(*folder);
    return go_on;
  }

  WalkReport report;

 private:
  const WalkOptions& options_;
  const FileVisitor& visit_;
  std::shared_ptr<WalkHandleBudget> budget_;
};

// A folder of the parallel walk: read by any thread, visited in order afterwards.
struct Node {
  std::shared_ptr<WalkFolder> folder;
  std::string rel;
  int depth = 0;
  std::vector<Item> items;
  std::vector<std::unique_ptr<Node>> children;  // one per Folder item, null when it could not be opened
};

// Reads the whole tree with a few threads; each node's subfolders are queued once its own
// reading is over, so a parent's handle no longer changes while its children use it.
class ParallelRead {
 public:
  ParallelRead(const WalkOptions& options, std::shared_ptr<WalkHandleBudget> budget)
      : options_(options), budget_(std::move(budget)) {}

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
    if (read_listing(WalkFolderAccess::fd(*node.folder), node.depth + 1, options_, node.items)) skipped_ = true;
    std::vector<Node*> found;
    for (const auto& item : node.items) {
      if (item.kind != Kind::Folder) continue;
      std::string rel = join_rel(node.rel, item.name);
      int fd = open_folder(*node.folder, item.name, rel, options_);
      if (fd < 0) {
        skipped_ = true;
        node.children.push_back(nullptr);
        continue;
      }
      auto child = std::make_unique<Node>();
      child->folder = std::make_shared<WalkFolder>(node.folder, item.name, fd, budget_);
      child->rel = std::move(rel);
      child->depth = node.depth + 1;
      found.push_back(child.get());
      node.children.push_back(std::move(child));
    }
    // Children were opened above, so this node's handle may go now.
    WalkFolderAccess::keep_or_release_handle(*node.folder);
    if (found.empty()) return;
    std::lock_guard lock(mutex_);
    // Reversed, so the stack hands out the first subfolder first.
    queue_.insert(queue_.end(), found.rbegin(), found.rend());
    ready_.notify_all();
  }

  const WalkOptions& options_;
  std::shared_ptr<WalkHandleBudget> budget_;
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
      const auto& sub = node.children[child++];
      if (sub && !visit_tree(*sub, visit, rel)) return false;
      continue;
    }
    rel = join_rel(node.rel, item.name);
    if (visit(WalkEntry{shared, item.name, rel, node.depth + 1}) == WalkStep::Stop) return false;
  }
  return true;
}

}  // namespace

WalkFolder::~WalkFolder() {
  if (fd_ >= 0) ::close(fd_);
  if (counted_) budget_->kept.fetch_sub(1);
}

void WalkFolder::keep_or_release_handle() {
  if (!parent_ || fd_ < 0 || counted_) return;  // the root always keeps its handle
  if (budget_->kept.fetch_add(1) < kKeptHandles) {
    counted_ = true;
    return;
  }
  budget_->kept.fetch_sub(1);
  ::close(fd_);
  fd_ = -1;
}

int WalkFolder::open_again() const {
  std::vector<const WalkFolder*> chain;
  const WalkFolder* base = this;
  while (base->fd_ < 0) {
    if (!base->parent_) return -1;
    chain.push_back(base);
    base = base->parent_.get();
  }
  int fd = ::dup(base->fd_);
  for (auto it = chain.rbegin(); fd >= 0 && it != chain.rend(); ++it) {
    int next = ::openat(fd, (*it)->name_.c_str(), kFolderFlags);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::error_code WalkFolder::remove_file(const std::string& name) const {
  int dir = fd_;
  int reopened = -1;
  if (dir < 0) dir = reopened = open_again();
  if (dir < 0) return {errno, std::system_category()};
  // Without AT_REMOVEDIR a folder is refused, and a link is removed as itself.
  int rc = ::unlinkat(dir, name.c_str(), 0);
  int err = errno;
  if (reopened >= 0) ::close(reopened);
  if (rc != 0) return {err, std::system_category()};
  return {};
}

WalkReport walk_files(const std::filesystem::path& root, const WalkOptions& options, const FileVisitor& visit) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return WalkReport{true};
  auto budget = std::make_shared<WalkHandleBudget>();
  auto top = std::make_shared<WalkFolder>(nullptr, std::string(), fd, budget);
  if (!options.parallel) {
    SerialWalk walk(options, visit, budget);
    std::string rel;
    walk.walk(top, rel, 0);
    return walk.report;
  }
  Node tree;
  tree.folder = top;
  ParallelRead reader(options, budget);
  reader.run(tree);
  std::string rel;
  visit_tree(tree, visit, rel);
  return WalkReport{reader.skipped()};
}

}  // namespace hv::platform
