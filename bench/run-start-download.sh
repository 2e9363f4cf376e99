#!/usr/bin/env bash
# Benchmark of a second start_download over a game folder that is already complete, on nginx
# serving the file lists from 127.0.0.1:
#   (a) Legacy rules, 20000 files: the plan's size checks and the removal walk, against
#       find <folder> -type f -printf '%s\n' on the same tree (target: at most 2x);
#   (b) sync policies with hashVerify "*", 2 GiB of files: every file's MD5 checked, against
#       md5sum of the same files (target: at most 1.2x).
# Each side runs once to warm the page cache, then the best of alternating rounds counts.
# Needs: nginx, curl, python3 (Debian packages). Not a test: run by hand.
#   bench/run-start-download.sh [work-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
. bench/lib.sh
work=${1:-${TMPDIR:-/tmp}/halvane-bench-start}
build=${HALVANE_BENCH_BUILD:-build/bench}
port=${HALVANE_BENCH_PORT:-18474}
walk_count=${HALVANE_BENCH_WALK_FILES:-20000}
hash_mib=${HALVANE_BENCH_HASH_MIB:-2048}
hash_files=${HALVANE_BENCH_HASH_FILES:-64}
repeat=${HALVANE_BENCH_REPEAT:-3}

require_tools nginx curl md5sum find python3
driver=$(build_driver "$build" halvane_bench_start_download)

mkdir -p "$work"
work=$(cd "$work" && pwd)
game=$work/game
base=http://127.0.0.1:$port

# A complete game folder for server <id> named <name>, and the service's answers for it; generated
# once, reused while its file list exists.
gen_server() {  # id name count min_bytes max_bytes
  local list=$work/www/api/launcher/servers/$1/files
  if [[ -f $list ]]; then return; fi
  echo "bench: generating $2 ($3 files)"
  python3 bench/gen_tree.py "$game/updates/$2" "$work/$1.manifest" "$3" "$4" "$5"
  python3 - "$work/$1.manifest" "$list" "$base/files/" <<'PY'
import json, os, sys
manifest, listing, base_url = sys.argv[1:4]
rows = (line.split(" ", 2) for line in open(manifest).read().splitlines())
files = [{"path": rel, "size": int(size), "hash": md5} for size, md5, rel in rows]
os.makedirs(os.path.dirname(listing), exist_ok=True)
with open(listing + ".tmp", "w") as f:
    json.dump({"base_url": base_url, "files": files}, f)
os.replace(listing + ".tmp", listing)
PY
  # The Java list (empty: no runtime to check) at the platform's address.
  mkdir -p "$work/www/api/launcher/servers/$1/java"
  printf '{"files":[]}' >"$work/www/api/launcher/servers/$1/java/linux-x86-64"
}
gen_server legacy Legacy "$walk_count" 512 8192
hash_bytes=$((hash_mib << 20))
gen_server hashed Hashed "$hash_files" $((hash_bytes / hash_files)) $((hash_bytes / hash_files))

start_nginx "$work" "$port" "$work/www"
export LAUNCHER_API_BASE=$base
export APPDATA=$work/appdata

# Bash's own clock: no process is started to read it.
elapsed() { calc "$2 - $1"; }

run_ours() {  # id name mode -> seconds
  local line
  line=$("$driver" "$game" "$1" "$2" "$3")
  sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line"
}
run_find() {  # folder
  local t0=$EPOCHREALTIME
  find "$1" -type f -printf '%s\n' >/dev/null
  elapsed "$t0" "$EPOCHREALTIME"
}
run_md5sum() {  # folder
  local t0=$EPOCHREALTIME
  (cd "$1" && md5sum d*/*.bin >/dev/null)
  elapsed "$t0" "$EPOCHREALTIME"
}

run_case() {  # label id name mode other-tool target
  local label=$1 id=$2 name=$3 mode=$4 tool=$5 target=$6 dir=$game/updates/$3
  local ours=() theirs=() round
  # Warm-up of both sides, then the rounds alternate which side runs first.
  run_ours "$id" "$name" "$mode" >/dev/null
  "run_$tool" "$dir" >/dev/null
  for ((round = 0; round < repeat; round++)); do
    if ((round % 2 == 0)); then
      ours+=("$(run_ours "$id" "$name" "$mode")"); theirs+=("$("run_$tool" "$dir")")
    else
      theirs+=("$("run_$tool" "$dir")"); ours+=("$(run_ours "$id" "$name" "$mode")")
    fi
  done
  local o t ratio verdict
  o=$(best "${ours[@]}"); t=$(best "${theirs[@]}")
  ratio=$(calc "$o / $t")
  verdict=$(awk "BEGIN { print ($ratio <= $target) ? \"met\" : \"MISSED\" }")
  printf '%-7s %-8s %8.4f s  (rounds: %s)\n' "$label" halvane "$o" "${ours[*]}"
  printf '%-7s %-8s %8.4f s  (rounds: %s)\n' "$label" "$tool" "$t" "${theirs[*]}"
  printf '%-7s halvane time / %s time = %.2f (target <= %s: %s)\n' "$label" "$tool" "$ratio" "$target" "$verdict"
}

echo "bench: $(nproc) cores; nginx $(nginx -v 2>&1 | sed 's/.*\///'); $(find --version | head -1); $(md5sum --version | head -1)"
run_case legacy legacy Legacy legacy find 2
run_case hash hashed Hashed hash md5sum 1.2
