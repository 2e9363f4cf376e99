#!/usr/bin/env bash
# Benchmark of the game files downloader against curl --parallel and aria2c, on nginx serving
# generated trees from 127.0.0.1: (a) 5000 files of 1 to 64 KiB, (b) 4 files of 256 MiB.
# Each run goes into an empty folder and every file is MD5-verified afterwards.
# Needs: nginx, aria2, curl, python3 (Debian packages). Not a test: run by hand.
#   bench/run-downloader.sh [work-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
. bench/lib.sh
work=${1:-${TMPDIR:-/tmp}/halvane-bench}
build=${HALVANE_BENCH_BUILD:-build/bench}
port=${HALVANE_BENCH_PORT:-18473}
small_count=${HALVANE_BENCH_SMALL:-5000}
big_mib=${HALVANE_BENCH_BIG_MIB:-256}
repeat=${HALVANE_BENCH_REPEAT:-3}

require_tools nginx aria2c curl md5sum python3
driver=$(build_driver "$build" halvane_bench_downloader)

mkdir -p "$work"
work=$(cd "$work" && pwd)

# Trees: generated once, reused while their manifests exist.
gen_tree() {  # name count min_bytes max_bytes
  local name=$1
  if [[ -f $work/$name.manifest ]]; then return; fi
  echo "bench: generating $name"
  python3 bench/gen_tree.py "$work/www/$name" "$work/$name.manifest" "$2" "$3" "$4"
}
gen_tree small "$small_count" 1024 65536
gen_tree big 4 $((big_mib << 20)) $((big_mib << 20))

start_nginx "$work" "$port" "$work/www"
base=http://127.0.0.1:$port

verify() {  # manifest out-dir
  awk '{print $2 "  " $3}' "$1" | (cd "$2" && md5sum --quiet -c -) || { echo "bench: MD5 check failed in $2" >&2; exit 1; }
}

run_ours() {  # manifest out -> "wall rss"
  local line
  line=$("$driver" "$base/$name" "$1" "$2")
  echo "$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line") $(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$line")"
}
run_curl() {
  local t0 t1
  t0=$(now)
  curl --parallel --parallel-max 16 --create-dirs -sS --fail --no-progress-meter -K "$work/curl.cfg"
  t1=$(now)
  calc "$t1 - $t0"
}
run_aria2() {
  local t0 t1
  t0=$(now)
  aria2c -j 16 -q --file-allocation=none --allow-overwrite=true --auto-file-renaming=false -i "$work/aria2.txt"
  t1=$(now)
  calc "$t1 - $t0"
}

run_case() {  # name
  name=$1
  local manifest=$work/$1.manifest out=$work/out
  local ours=() curls=() arias=() rss=0 r
  awk -v b="$base/$name" -v o="$out" '{print "url = \"" b "/" $3 "\"\noutput = \"" o "/" $3 "\""}' "$manifest" >"$work/curl.cfg"
  awk -v b="$base/$name" -v o="$out" '{n=split($3, p, "/"); d=o; for (i=1;i<n;i++) d=d "/" p[i]; print b "/" $3 "\n  dir=" d "\n  out=" p[n]}' \
    "$manifest" >"$work/aria2.txt"
  # Rounds alternate the tools so that none always runs first; the best round of each counts.
  for ((round = 0; round < repeat; round++)); do
    for tool in ours curl aria2; do
      rm -rf "$out"; mkdir -p "$out"; sync
      case $tool in
        ours) read -r r kib < <(run_ours "$manifest" "$out"); ours+=("$r"); ((kib > rss)) && rss=$kib ;;
        curl) curls+=("$(run_curl)") ;;
        aria2) arias+=("$(run_aria2)") ;;
      esac
      verify "$manifest" "$out"
    done
  done
  rm -rf "$out"
  local o c a bytes
  o=$(best "${ours[@]}"); c=$(best "${curls[@]}"); a=$(best "${arias[@]}")
  bytes=$(awk '{s+=$1} END {print s}' "$manifest")
  mib() { calc "$bytes / 1048576 / $1"; }
  printf '%-6s %-8s %8.3f s %8.1f MiB/s  (rounds: %s)\n' "$name" halvane "$o" "$(mib "$o")" "${ours[*]}"
  printf '%-6s %-8s %8.3f s %8.1f MiB/s  halvane time / curl time  = %.2f\n' "$name" curl "$c" "$(mib "$c")" \
    "$(calc "$o / $c")"
  printf '%-6s %-8s %8.3f s %8.1f MiB/s  halvane time / aria2 time = %.2f\n' "$name" aria2c "$a" "$(mib "$a")" \
    "$(calc "$o / $a")"
  printf '%-6s %-8s peak RSS %.1f MiB\n' "$name" halvane "$(calc "$rss / 1024")"
}

echo "bench: $(nproc) cores; nginx $(nginx -v 2>&1 | sed 's/.*\///'); $(curl --version | head -1 | cut -d' ' -f1-2); $(aria2c --version | head -1)"
run_case small
run_case big
