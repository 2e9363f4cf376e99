#!/usr/bin/env bash
# Sets up, builds and starts the launcher against the development service on 127.0.0.1, with a
# fresh demo application data folder (build/demo-appdata, emptied on every run). The launcher
# and the service stop together. Extra arguments go to the service (see its --help).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display: neither DISPLAY nor WAYLAND_DISPLAY is set, and the launcher opens a window." >&2
  echo "run: start it from a desktop session (or under xvfb-run for a headless check)." >&2
  exit 1
fi

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

root=$PWD
appdata=$root/build/demo-appdata
service_out=$root/build/dev-service.out
service_log=$root/build/dev-service.log
rm -rf "$appdata"
mkdir -p "$appdata"
: >"$service_out"

service_pid=
launcher_pid=
stop_both() {
  trap - EXIT INT TERM
  for pid in $launcher_pid $service_pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_both EXIT
trap 'exit 130' INT TERM

build/default/halvane-dev-service "$@" >"$service_out" 2>"$service_log" &
service_pid=$!

# The service prints its address as the first line once it listens.
base=
for _ in $(seq 100); do
  base=$(head -n 1 "$service_out")
  [[ -n $base ]] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the development service did not start:" >&2; cat "$service_log" >&2; exit 1; }
  sleep 0.1
done
[[ -n $base ]] || { echo "run: the development service gave no address" >&2; exit 1; }

echo "run: development service at $base (requests logged to build/dev-service.log)"
echo "run: application data in build/demo-appdata"

# HALVANE_NO_INSTALL keeps the build tree's launcher from installing itself into the demo folder.
APPDATA=$appdata LAUNCHER_API_BASE=$base HALVANE_NO_INSTALL=1 build/default/halvane &
launcher_pid=$!

status=0
wait -n "$launcher_pid" "$service_pid" || status=$?
exit "$status"
