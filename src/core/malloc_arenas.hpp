#pragma once

namespace hv {

// Caps glibc's malloc arenas at two (unless MALLOC_ARENA_MAX says otherwise): with an arena per
// thread, the launcher's ~80 threads hold two to three times the live heap after many downloads.
// Called first thing at start, before any thread.
void cap_malloc_arenas();

}  // namespace hv
