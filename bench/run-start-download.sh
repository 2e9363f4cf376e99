#!/usr/bin/env bash
# Benchmark of a second start_download over a game folder that is already complete, on nginx
# serving the file lists from 127.0.0.1:
#   (a) Legacy rules, 20000 files, and (b) the same with 100000 files: the list, the plan's size
#       checks and the removal walk, against find <folder> -type f -printf '%s\n' on the same tree
#       (target: at most 1.0x); reading the list at least 200 MB/s; for (b) the peak memory of
#       the run at most 64 MiB above the process's size before it;
#   (c) sync policies with hashVerify "*", 2 GiB in 64 files: every file's MD5 checked, against
#       md5sum of the same files, twice: with the game folder on a RAM file system (/dev/shm; the
#       files are read from memory as from a warm cache), where the plan hashes several files at
#       once (target: at most 0.35x), and on this machine's disk, which reports itself rotational,
#       so that the plan hashes one file at a time (target: at most 1.2x). Each prints the rule
#       the plan applied to its folder.
# Each side runs once to warm the page cache, then the best of alternating rounds counts; the
# phases (list, plan, removal, Java step) are those of the best round; the list's request and
# reading are timed apart, each round in a fresh process of their own (best of the rounds), and
# so is the strict reader on the same list, for the comparison.
# Needs: nginx, curl, python3 (Debian packages), 2 GiB free in /dev/shm while (c) runs (removed
# afterwards). Not a test: run by hand.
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
large_count=${HALVANE_BENCH_LARGE_FILES:-100000}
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
gen_server large Large "$large_count" 512 8192
hash_bytes=$((hash_mib << 20))
gen_server hashed Hashed "$hash_files" $((hash_bytes / hash_files)) $((hash_bytes / hash_files))

start_nginx "$work" "$port" "$work/www"
# The hash case's copy on a RAM file system, made when (c) runs and removed when the script ends.
shm_game=${HALVANE_BENCH_SHM:-/dev/shm}/halvane-bench-start-$UID/game
trap 'rm -rf "${shm_game%/game}"; stop_nginx' EXIT
export LAUNCHER_API_BASE=$base
export APPDATA=$work/appdata

# Bash's own clock: no process is started to read it.
elapsed() { calc "$2 - $1"; }

case_game=$game  # the game path of the case being run
run_ours() {  # id name mode -> the driver's line: files=... wall_s=... list_s=... ...
  "$driver" "$case_game" "$1" "$2" "$3"
}
# value <line> <key>: the number after key= in a driver line; word: the word after it.
value() { sed -E "s/.*(^| )$2=([0-9.e+-]+).*/\2/" <<<"$1"; }
word() { sed -E "s/.*(^| )$2=([a-z-]+).*/\2/" <<<"$1"; }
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

verdict() { awk "BEGIN { print ($1) ? \"met\" : \"MISSED\" }"; }

run_case() {  # label id name mode other-tool target reading-target-mb/s|- [memory-target-mib]
  local label=$1 id=$2 name=$3 mode=$4 tool=$5 target=$6 read_target=$7 mem_target=${8:-} dir=$case_game/updates/$3
  local ours=() lines=() theirs=() requests=() reads=() stricts=() round line
  # Warm-up of both sides, then the rounds alternate which side runs first.
  run_ours "$id" "$name" "$mode" >/dev/null
  "run_$tool" "$dir" >/dev/null
  for ((round = 0; round < repeat; round++)); do
    if ((round % 2 == 1)); then theirs+=("$("run_$tool" "$dir")"); fi
    line=$(run_ours "$id" "$name" "$mode")
    lines+=("$line"); ours+=("$(value "$line" wall_s)")
    if ((round % 2 == 0)); then theirs+=("$("run_$tool" "$dir")"); fi
    line=$(run_ours "$id" "$name" list)
    requests+=("$(value "$line" request_s)"); reads+=("$(value "$line" read_s)"); bytes=$(value "$line" list_bytes)
    stricts+=("$(value "$(run_ours "$id" "$name" list-strict)" read_s)")
  done
  local o t ratio b
  o=$(best "${ours[@]}"); t=$(best "${theirs[@]}")
  for line in "${lines[@]}"; do [[ $(value "$line" wall_s) == "$o" ]] && b=$line && break; done
  ratio=$(calc "$o / $t")
  printf '%-7s %-8s %8.4f s  (rounds: %s)\n' "$label" halvane "$o" "${ours[*]}"
  printf '%-7s %-8s %8.4f s  (rounds: %s)\n' "$label" "$tool" "$t" "${theirs[*]}"
  printf '%-7s halvane time / %s time = %.2f (target <= %s: %s)\n' "$label" "$tool" "$ratio" "$target" \
    "$(verdict "$ratio <= $target")"
  if [[ $mode == hash ]]; then
    printf '%-7s hash checks measured: %s (game folder %s)\n' "$label" "$(word "$b" hash_reading)" "$dir"
  fi

  local list request read plan removal java rate other
  list=$(value "$b" list_s); plan=$(value "$b" plan_s); removal=$(value "$b" removal_s); java=$(value "$b" java_s)
  request=$(best "${requests[@]}"); read=$(best "${reads[@]}")
  rate=$(calc "$bytes / 1e6 / $read")
  other=$(calc "$o - $list - $plan - $removal - $java")
  printf '%-7s phases: list %.4f s (request %.4f s + reading %.4f s, apart), plan %.4f s, removal %.4f s, Java step %.4f s, other %.4f s; total %.4f s\n' \
    "$label" "$list" "$request" "$read" "$plan" "$removal" "$java" "$other" "$o"
  local strict; strict=$(best "${stricts[@]}")
  printf '%-7s reading the list: %.2f MB in %.4f s = %.0f MB/s' "$label" "$(calc "$bytes / 1e6")" "$read" "$rate"
  if [[ $read_target != - ]]; then
    printf ' (target >= %s: %s)' "$read_target" "$(verdict "$rate >= $read_target")"
  fi
  printf '; the strict reader alone %.4f s = %.0f MB/s, %.1fx the time\n' "$strict" \
    "$(calc "$bytes / 1e6 / $strict")" "$(calc "$strict / $read")"
  if [[ -n $mem_target ]]; then
    local idle peak growth
    idle=$(calc "$(value "$b" idle_kib) / 1024"); peak=$(calc "$(value "$b" peak_kib) / 1024")
    growth=$(calc "$peak - $idle")
    printf '%-7s memory: idle %.1f MiB, peak %.1f MiB, growth %.1f MiB (target <= %s MiB: %s)\n' "$label" \
      "$idle" "$peak" "$growth" "$mem_target" "$(verdict "$growth <= $mem_target")"
  fi
}

echo "bench: $(nproc) cores; nginx $(nginx -v 2>&1 | sed 's/.*\///'); $(find --version | head -1); $(md5sum --version | head -1)"
run_case legacy legacy Legacy legacy find 1.0 200
run_case large large Large legacy find 1.0 200 64
echo "bench: copying the hash case's game folder to $shm_game"
rm -rf "$shm_game"
mkdir -p "$shm_game/updates"
cp -a "$game/updates/Hashed" "$shm_game/updates/"
case_game=$shm_game
run_case hash hashed Hashed hash md5sum 0.35 -
rm -rf "${shm_game%/game}"
case_game=$game
run_case hashrot hashed Hashed hash md5sum 1.2 -
