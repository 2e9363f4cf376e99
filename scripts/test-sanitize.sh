#!/usr/bin/env bash
# Builds the C++ suites with AddressSanitizer + UndefinedBehaviorSanitizer (the "sanitize"
# preset) and runs them all under a private D-Bus session, an unlocked keyring and a virtual
# display. Any sanitizer report stops the test process and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
supp=$PWD/tests/sanitizers
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"${SANITIZE_BUILD_JOBS:-6}"

# Full stacks on every allocation: reports are readable, and a leak suppression for a library
# matches only allocations made beneath that library, never our own calls into it.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
# Not run in this build: the desktop tests drive the product's screens, which this build does not
# embed (it carries the small test page), and the memory-growth test measures what the process
# keeps, which the sanitizer's allocator holds on purpose. The default build runs them.
not_here='(PasswordStoreTest|ThemeButtonTest|SmallScreenTest)\.|CallsFromTheCacheLeaveNoMemoryBehind'
dbus-run-session -- scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --preset sanitize -E "$not_here" "$@"
