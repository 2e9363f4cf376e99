#include "platform/running_executable.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

namespace hv::platform {

bool is_running_executable(const std::filesystem::path& exe) {
  struct stat target {};
  if (::stat(exe.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool running = false;
  while (dirent* e = ::readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    // /proc/<pid>/exe leads to the file the process runs, even once its name is gone; another
    // user's processes cannot be looked at and do not matter here.
    struct stat st {};
    const std::string link = std::string("/proc/") + e->d_name + "/exe";
    if (::stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}

}  // namespace hv::platform
