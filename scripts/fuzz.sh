#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own (the main build stays
# gcc) and runs each for FUZZ_SECONDS (default 30) from its seed corpus in tests/fuzz/corpus/.
# Any crash, leak, sanitizer report or time-out fails the run; the input that did it is left in
# build/fuzz/findings/. FUZZ_TARGETS (space-separated names) limits the run to some targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/fuzz
seconds=${FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVANE_FUZZ=ON -DHALVANE_BUILD_TESTS=OFF -DHALVANE_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-6}" --target halvane_fuzz

targets=${FUZZ_TARGETS:-$(cd tests/fuzz && for f in *.cpp; do echo "${f%.cpp}"; done)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build/findings" "$build/logs"
failed=()
for t in $targets; do
  seeds=$root/tests/fuzz/corpus/$t
  work=$build/corpus/$t   # new inputs go here, the committed seeds stay as they are
  mkdir -p "$work" "$seeds"
  dict=()
  [[ -f $root/tests/fuzz/$t.dict ]] && dict=(-dict="$root/tests/fuzz/$t.dict")
  [[ ${#dict[@]} -eq 0 && -f $root/tests/fuzz/json.dict && $t == record_* ]] && dict=(-dict="$root/tests/fuzz/json.dict")
  log=$build/logs/$t.log
  if "$build/halvane_fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "${dict[@]}" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    printf '%-28s ok   %10s runs  %8s exec/s\n' "$t" "$runs" "$rate"
  else
    printf '%-28s FAILED (see %s)\n' "$t" "$log"
    grep -m5 -E 'ERROR|SUMMARY|invariant|runtime error' "$log" || true
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
