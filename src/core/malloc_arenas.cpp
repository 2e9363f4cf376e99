/*
 * Sets the limit through mallopt, unless the environment variable, which glibc reads itself, is
 * present.
 */
#include "core/malloc_arenas.hpp"

#include <malloc.h>

#include <cstdlib>

namespace hv {

void cap_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace hv
