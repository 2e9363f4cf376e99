#!/usr/bin/env bash
# Builds the suites whose code runs threads (core, platform, pipeline, launcher) with
# ThreadSanitizer (the "thread-sanitize" preset) and runs them under a private D-Bus session, an
# unlocked keyring and a virtual display. Any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
supp=$PWD/tests/sanitizers
suites=(core platform pipeline launcher)
# The start-up tests of core run the launcher executable itself.
targets=(halvane)
for s in "${suites[@]}"; do targets+=("halvane_${s}_tests"); done
cmake --preset thread-sanitize >/dev/null
cmake --build --preset thread-sanitize -j"${SANITIZE_BUILD_JOBS:-6}" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
labels=$(IFS='|'; echo "^(${suites[*]})\$")
dbus-run-session -- scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --preset thread-sanitize -L "$labels" "$@"
