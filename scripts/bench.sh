#!/usr/bin/env bash
# Runs every benchmark; each prints `BENCH <name> <value> <unit>` lines beside its baseline.
#
# Each benchmark runs in a process group of its own under a time limit; whatever it leaves running
# is ended when it stops. A benchmark that fails or runs out of time is named, the others still run,
# and the summary at the end lists every one that did not finish (the exit status is then 1).
#
# Usage: scripts/bench.sh [BUILD_DIR]. BENCH_DIR (default bench) and BENCH_TIME_LIMIT (seconds per
# benchmark, default 900) change where the benchmarks are found and how long each may take.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench_dir=${BENCH_DIR:-bench}
limit=${BENCH_TIME_LIMIT:-900}
failed=()
current=

# Interrupted: the benchmark under way ends with the script.
trap '[ -n "$current" ] && end_group "$current"; exit 130' INT TERM

# Ends every process of the group `pgid`: politely first, then for good.
end_group() {
  local pgid=$1 i
  kill -TERM -- "-$pgid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 -- "-$pgid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pgid" 2>/dev/null || true
}

# run NAME COMMAND...: runs one benchmark and records it when it fails or overruns its limit.
run() {
  local name=$1 status=0 pid
  shift
  echo "== $name" >&2
  # setsid makes the benchmark the leader of a new group (its pid is the group's id); timeout
  # signals that whole group when the limit is reached.
  setsid timeout --kill-after=20 "$limit" "$@" &
  pid=$!
  current=$pid
  wait "$pid" || status=$?
  end_group "$pid"
  current=
  if ((status == 124 || status == 137)); then
    echo "BENCH-FAILED $name: no result within ${limit} s" >&2
    failed+=("$name (time limit of ${limit} s)")
  elif ((status != 0)); then
    echo "BENCH-FAILED $name: exit status $status" >&2
    failed+=("$name (exit status $status)")
  fi
}

# Page benchmarks under vitest print their BENCH lines among vitest's own output.
vitest_bench() {
  local out status=0
  out=$(npx vitest run --config "$bench_dir/vitest.config.ts" --reporter=dot "$1" 2>&1) || status=$?
  grep -E '^BENCH ' <<<"$out"
  if ((status != 0)); then
    printf '%s\n' "$out" | tail -n 30 >&2
    return "$status"
  fi
}
export -f vitest_bench
export bench_dir

for exe in "$build"/bench_*; do
  [ -x "$exe" ] && run "$(basename "$exe")" "$exe"
done
for b in "$bench_dir"/*.bench.ts; do
  [ -f "$b" ] && run "$(basename "$b")" bash -c 'vitest_bench "$1"' _ "$b"
done
for b in "$bench_dir"/*.app.mjs; do
  [ -f "$b" ] && run "$(basename "$b")" scripts/with-desktop.sh node "$b"
done
for b in "$bench_dir"/*.browser.mjs; do
  [ -f "$b" ] && run "$(basename "$b")" node "$b"
done

if ((${#failed[@]})); then
  echo "Benchmarks that did not finish:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Every benchmark finished." >&2
