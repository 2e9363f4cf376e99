#!/usr/bin/env bash
# Memory over many reads of the token: fetch_servers served from the cache, CALLS times (10000),
# inside a private D-Bus session with an unlocked keyring, with a temporary data folder. Prints the
# resident memory every 1000 calls and the growth per call after the first 1000 (target: flat,
# well under 100 bytes a call). Not a test: run by hand.
#   bench/run-token-reads.sh [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target halvane_bench_token_reads >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
APPDATA=$work dbus-run-session -- scripts/with-keyring.sh build/default/bench/halvane_bench_token_reads "${1:-10000}"
