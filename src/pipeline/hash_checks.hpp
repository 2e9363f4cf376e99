#pragma once
// How the plan reads the files whose MD5 it checks: several at once, except on a disk known to
// spin, where files read side by side would send its head back and forth between them.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/disk_info.hpp"
#include "system/system_info.hpp"

namespace hv {

enum class HashReading { OneAtATime, Parallel };

// One file at a time only on a disk known to be rotational; solid-state disks, RAM file systems
// and disks the system cannot tell about are read on a few threads.
HashReading hash_reading_for(std::optional<bool> rotational);

// For a game folder, by the disk that the system information finds for it.
HashReading hash_reading_for_folder(const std::filesystem::path& folder);
HashReading hash_reading_for_folder(const std::filesystem::path& folder, const platform::DiskInfo& reader,
                                    const Canonicalizer& canonical);

// "one-at-a-time" or "parallel".
std::string_view hash_reading_name(HashReading reading);

// Runs check(i) for every i below n, in order on this thread or shared among a few threads;
// check must not log.
void run_hash_checks(size_t n, HashReading reading, const std::function<void(size_t)>& check);

}  // namespace hv
