#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ suites under a private D-Bus session with an
# unlocked keyring and a virtual display, the Windows layer under Wine, the front end's tests,
# the C++ suites again with sanitizers, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${HALVANE_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
dbus-run-session -- scripts/with-keyring.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --preset "$preset"

# The Windows platform layer, cross-compiled and run under Wine.
scripts/test-windows.sh

# The front end: unit and flow tests, the production build, and the browser check of the built page.
(cd ui && npm test --silent && npm run build --silent && npm run test:browser --silent)

# The C++ suites again under AddressSanitizer and UndefinedBehaviorSanitizer, the suites whose
# code runs threads once more under ThreadSanitizer, then each libFuzzer target for a bounded time.
scripts/test-sanitize.sh
scripts/test-thread-sanitize.sh
scripts/fuzz.sh
