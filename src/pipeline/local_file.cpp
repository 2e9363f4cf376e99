/*
 * Compares type and length from the metadata first and reads the content only when an MD5 is
 * given.
 */
#include "pipeline/local_file.hpp"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "pipeline/part_file.hpp"

namespace hv {

bool local_file_matches(const std::filesystem::path& path, std::optional<uint64_t> size,
                        std::optional<std::string_view> md5) {
  struct stat st {};
  // lstat describes a link itself, which lets the next line reject it; stat would describe its
  // target.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return false;
  if (size && static_cast<uint64_t>(st.st_size) != *size) return false;
  if (!md5) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  pipeline::Md5 sum;
  std::vector<char> chunk(HASH_CHUNK_BYTES);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.bad()) return false;
    // The last read can fail at end of file and still deliver bytes: 70000 bytes arrive as 65536
    // and then 4464.
    sum.update(chunk.data(), static_cast<size_t>(in.gcount()));
  }
  return pipeline::same_digest(sum.hex(), *md5);
}

}  // namespace hv
