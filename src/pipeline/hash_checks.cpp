/*
 * Maps what is known about a folder's disk to a reading mode, then runs the check for each index
 * either in a plain loop on the calling thread or through for_each_index.
 */
#include "pipeline/hash_checks.hpp"

#include "core/parallel_for.hpp"

namespace hv {

HashReading hash_reading_for(std::optional<bool> rotational) {
  // An empty optional is not equal to true, so an unknown disk gets Parallel just as a known false
  // does.
  return rotational == true ? HashReading::OneAtATime : HashReading::Parallel;
}

HashReading hash_reading_for_folder(const std::filesystem::path& folder, const platform::DiskInfo& reader,
                                    const Canonicalizer& canonical) {
  return hash_reading_for(folder_disk_rotational(folder.string(), reader, canonical));
}

HashReading hash_reading_for_folder(const std::filesystem::path& folder) {
  return hash_reading_for(folder_disk_rotational(folder.string()));
}

std::string_view hash_reading_name(HashReading reading) {
  return reading == HashReading::OneAtATime ? "one-at-a-time" : "parallel";
}

void run_hash_checks(size_t n, HashReading reading, const std::function<void(size_t)>& check) {
  if (reading == HashReading::OneAtATime) {
    for (size_t i = 0; i < n; ++i) check(i);
    return;
  }
  for_each_index(n, check, kLongSteps);
}

}  // namespace hv
