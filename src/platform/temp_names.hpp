#pragma once
// The names a temporary file beside a real one is created under. The first choice is the name
// its caller gives ("<name>.<process id>.tmp"); a name that is already taken (a leftover of an
// earlier run with the same process id, or a link someone placed there) is never opened, and
// the next choice is that name with a random part before ".tmp". Each is created exclusively,
// so no two runs ever write one temporary file.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace hv::platform {

// How many names are tried before the "already exists" error is given up on.
inline constexpr int kTempNameTries = 64;

// The choice after `first` is taken: "<first without .tmp>.<16 random hex digits>.tmp".
inline std::filesystem::path temp_name_after(const std::filesystem::path& first) {
  thread_local std::mt19937_64 gen{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  std::filesystem::path name = first.filename();
  if (name.extension() == ".tmp") name.replace_extension();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string part(17, '.');
  for (uint64_t r = gen(), i = 1; i < part.size(); ++i, r >>= 4) part[i] = kHex[r & 15];
  name += part + ".tmp";
  return first.parent_path() / name;
}

// Runs `create(name)` for `first`, then for names after it while `taken(error)` says the name was
// already there. Sets `used` to the name created; returns the first other error, or the "taken"
// error once every try has found its name taken.
template <class Create, class Taken>
std::error_code create_under_free_name(const std::filesystem::path& first, std::filesystem::path& used,
                                       Create create, Taken taken) {
  used = first;
  std::error_code ec;
  for (int i = 0; i < kTempNameTries; ++i, used = temp_name_after(first))
    if (ec = create(used); !ec || !taken(ec)) return ec;
  return ec;
}

}  // namespace hv::platform
