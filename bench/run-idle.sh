#!/usr/bin/env bash
# What the launcher's window costs at rest: starts the launcher (the real program, with a control
# channel on standard input) on a private Xvfb with software rendering, against the development
# service on 127.0.0.1, brings it to each state in turn
#   sign-in screen; main screen; settings sheet open; a game running with the window shown;
#   the window hidden through the tray menu's "Скрыть"
# and, after SETTLE seconds (5), prints for each state the CPU time over SPAN seconds (20) of all
# the window's processes (the launcher and its WebKit processes; the game is not counted) as a
# fraction of one core, and their total proportional set size (/proc/PID/smaps_rollup). A
# StatusNotifierWatcher runs on the session bus, as on a desktop with such a panel, so the
# launcher rests with its tray item registered.
# Targets: at rest at most 0.02 of a core in every state, hidden at most 0.005, PSS at rest at
# most 250 MiB. Not a test: run by hand.
#   bench/run-idle.sh [work-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
. bench/lib.sh
require_tools Xvfb dbus-daemon gnome-keyring-daemon awk
settle=${HALVANE_BENCH_SETTLE:-5}
span=${HALVANE_BENCH_SPAN:-20}
work=${1:-${TMPDIR:-/tmp}/halvane-bench-idle}

cmake --preset default >/dev/null
cmake --build --preset default --target halvane_bench_idle halvane_bench_watcher halvane-dev-service >/dev/null
launcher=$root/build/default/bench/halvane_bench_idle

rm -rf "$work"
mkdir -p "$work/home/runtime" "$work/appdata"
chmod 700 "$work/home/runtime"

pids=()
launcher_pid=
cleanup() {
  local pid
  exec 3>&- 2>/dev/null || true
  # The game the launcher started goes with it.
  [[ -n $launcher_pid ]] && pids+=($(descendants "$launcher_pid"))
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    kill -0 "${pids[@]}" 2>/dev/null || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# first_line <file> <what>: waits for the first line a background job writes to <file>.
first_line() {
  local line=
  for _ in $(seq 200); do
    line=$(head -n 1 "$1" 2>/dev/null || true)
    [[ -n $line ]] && { echo "$line"; return; }
    sleep 0.1
  done
  echo "bench: $2 did not start: $(cat "$1" "$1.err" 2>/dev/null)" >&2
  exit 1
}

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.out" 2>"$work/xvfb.out.err" &
pids+=($!)
export DISPLAY=:$(first_line "$work/xvfb.out" Xvfb)
dbus-daemon --session --nofork --print-address=1 >"$work/dbus.out" 2>"$work/dbus.out.err" &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=$(first_line "$work/dbus.out" "the D-Bus session")
build/default/bench/halvane_bench_watcher >"$work/watcher.out" 2>"$work/watcher.out.err" &
pids+=($!)
first_line "$work/watcher.out" "the StatusNotifierWatcher" >/dev/null
build/default/halvane-dev-service >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
base=$(first_line "$work/service.out" "the development service")

export HOME=$work/home XDG_RUNTIME_DIR=$work/home/runtime XDG_DATA_HOME=$work/home/data
export APPDATA=$work/appdata LAUNCHER_API_BASE=$base HALVANE_NO_INSTALL=1 NO_COLOR=1 WAYLAND_DISPLAY=
# The keyring of this session (the launcher keeps the sign-in there); its socket appears in the
# runtime folder once it serves.
printf 'halvane-bench\n' |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [[ -S $XDG_RUNTIME_DIR/keyring/control ]] && break
  sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/keyring/control ]] || { echo "bench: the keyring did not start: $(cat "$work/keyring.out")" >&2; exit 1; }
export GNOME_KEYRING_CONTROL=$XDG_RUNTIME_DIR/keyring

mkfifo "$work/requests"
: >"$work/answers"
"$launcher" "$work/answers" <"$work/requests" >"$work/launcher.out" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")
exec 3>"$work/requests"
for _ in $(seq 200); do
  grep -q '^registered ' "$work/watcher.out" && break
  sleep 0.1
done
grep -q '^registered ' "$work/watcher.out" || { echo "bench: the tray item did not register" >&2; exit 1; }
echo "bench: tray item $(grep -m 1 '^registered ' "$work/watcher.out")"

# ask <request>: sends one request and prints its answer (a line of JSON, {"error": ...} for a
# failed script); scripts that wait for the page may take up to 120 s.
ask() {
  local line answer=
  line=$(($(wc -l <"$work/answers") + 1))
  printf '%s\n' "${1//$'\n'/ }" >&3
  for _ in $(seq 1200); do
    answer=$(sed -n "${line}p" "$work/answers")
    [[ -n $answer ]] && break
    kill -0 "$launcher_pid" 2>/dev/null || { echo "bench: the launcher ended: $(tail -20 "$work/launcher.out")" >&2; exit 1; }
    sleep 0.1
  done
  [[ -n $answer ]] || { echo "bench: no answer to: ${1:0:60}..." >&2; exit 1; }
  echo "$answer"
}

# page <script>: runs <script> in the page once it has loaded, with helpers in `b`: wait for a
# condition, whether a text shows, a button by its text, typing into a field.
helpers='const b = {
    async until(what, test, ms = 90000) {
      const end = Date.now() + ms;
      while (!test()) {
        if (Date.now() > end) throw new Error("timed out waiting for " + what);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
    shows: (text) => document.body.innerText.includes(text),
    button: (text) => [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === text),
    type(el, value) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    },
  };
  await b.until("the page", () => location.protocol === "halvane:" && document.readyState === "complete" && document.body);'
page() {
  local answer
  for _ in 1 2 3 4 5; do
    answer=$(ask "js $helpers $1; return true;")
    [[ $answer == true ]] && return
    # A script sent while the page was still being replaced by its first load is lost; again.
    [[ $answer == *"no longer reachable"* ]] || break
    sleep 1
  done
  echo "bench: the page did not get there: $answer" >&2
  exit 1
}

# descendants <pid>: every process below <pid>.
descendants() {
  local stat pid ppid up
  local -A parent=()
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}; pid=${pid%/stat}
    ppid=$(awk '{ sub(/^.*\) /, ""); print $2 }' "$stat" 2>/dev/null) || continue
    parent[$pid]=$ppid
  done
  for pid in "${!parent[@]}"; do
    up=${parent[$pid]}
    while [[ -n $up && $up != 0 && $up != "$1" ]]; do up=${parent[$up]:-}; done
    [[ $up == "$1" ]] && echo "$pid"
  done
  return 0
}
# window_pids: the launcher and its WebKit processes (the game it starts is not the window's).
window_pids() {
  local pid
  echo "$launcher_pid"
  for pid in $(descendants "$launcher_pid"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKit* ]] && echo "$pid"
  done
  return 0
}
# cpu_ticks <pid>...: user plus system time of those processes, in clock ticks.
cpu_ticks() {
  local total=0 pid t
  for pid in "$@"; do
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null) || continue
    total=$((total + t))
  done
  echo "$total"
}
# pss_kib <pid>...: their total proportional set size in KiB. Pages shared with other processes
# (libraries, also other programs' WebKit on the same machine) count in part, so uss_kib gives
# the pages these processes alone hold.
pss_kib() { smaps_total '/^Pss:/' "$@"; }
uss_kib() { smaps_total '/^Private_(Clean|Dirty):/' "$@"; }
smaps_total() {
  local pattern=$1 pid
  shift
  for pid in "$@"; do awk "$pattern { print \$2 }" "/proc/$pid/smaps_rollup" 2>/dev/null || true; done |
    awk '{ s += $1 } END { print s + 0 }'
}

hz=$(getconf CLK_TCK)
echo "bench: $(nproc) cores; Xvfb $DISPLAY; settle ${settle} s, measure ${span} s per state"
printf '%9s %9s %9s %5s  %-6s %s\n' "cpu/core" "pss MiB" "uss MiB" procs target state
measure() {
  local name=$1 limit=$2
  sleep "$settle"
  local ids pid
  mapfile -t ids < <(window_pids)
  local -A before=()
  for pid in "${ids[@]}"; do before[$pid]=$(cpu_ticks "$pid"); done
  sleep "$span"
  local total=0 ticks parts=()
  for pid in "${ids[@]}"; do
    ticks=$(($(cpu_ticks "$pid") - ${before[$pid]}))
    total=$((total + ticks))
    parts+=("$(cat "/proc/$pid/comm" 2>/dev/null) $(calc "$ticks / $hz / $span") core $(calc "$(pss_kib "$pid") / 1024") MiB")
  done
  local cpu pss uss verdict=met
  cpu=$(calc "$total / $hz / $span")
  pss=$(calc "$(pss_kib "${ids[@]}") / 1024")
  uss=$(calc "$(uss_kib "${ids[@]}") / 1024")
  awk "BEGIN { exit !($cpu > $limit || $pss > 250) }" && verdict=MISSED
  printf '%9.4f %9.1f %9.1f %5s  %-6s %s (cpu <= %s, pss <= 250)\n' "$cpu" "$pss" "$uss" "${#ids[@]}" "$verdict" "$name" "$limit"
  printf '%37s %s\n' "" "$(printf '%s; ' "${parts[@]}")"
}

page 'await b.until("the sign-in screen", () => b.shows("Вход в аккаунт"))'
measure "sign-in screen" 0.02

page 'b.type(document.querySelector("input[placeholder=\"Ник или почта\"]"), "demo");
  b.type(document.querySelector("input[type=password]"), "demo-pass");
  b.button("Войти").click();
  await b.until("the main screen", () => b.button("Играть"))'
measure "main screen" 0.02

page 'b.button("Настройки").click();
  await b.until("the settings sheet", () => b.shows("Версия лаунчера"))'
measure "settings sheet open" 0.02

page 'window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  await b.until("the closed sheet", () => !document.querySelector("[role=dialog]"));
  b.button("Играть").click();
  await b.until("the running game", () => b.shows("Игра запущена"))'
measure "game running, shown" 0.02

[[ $(ask hide) == null ]] || { echo "bench: the window did not hide" >&2; exit 1; }
measure "hidden (tray: Скрыть)" 0.005
