#!/usr/bin/env bash
# Builds the Windows platform layer's suite with MinGW-w64 and runs it under Wine, headless,
# in a private Wine prefix that is removed afterwards.
# Debian packages: g++-mingw-w64-x86-64-posix (mingw-w64), wine64, googletest, cmake, ninja-build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${HALVANE_WINDOWS_BUILD:-$root/build/windows}

cmake -S tests/windows -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$build" -j"${HALVANE_JOBS:-6}"

wine64=$(grep -E '^HALVANE_WINE64:' "$build/CMakeCache.txt" | cut -d= -f2-)
wineserver="$(dirname "$wine64")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

WINEPREFIX=$(mktemp -d /tmp/halvane-wine.XXXXXX)
export WINEPREFIX
export WINEDEBUG=-all           # no Wine diagnostics in the test output
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY   # headless: nothing here needs a window
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Create the prefix once, before the tests, so its first-start work is not timed as a test.
timeout 300 "$wine64" wineboot --init >/dev/null 2>&1
"$wineserver" -w
# One server and one set of Wine's own background processes for the whole run, started here
# with their output going nowhere: each test program then starts in a fraction of a second, and
# no background process holds on to the output pipe of a test.
"$wineserver" -p
timeout 120 "$wine64" cmd.exe /c exit </dev/null >/dev/null 2>&1

# One test at a time: the tests share the prefix's pipe namespace and credential store.
timeout 600 ctest --test-dir "$build" --output-on-failure --timeout 60 "$@"
