#!/usr/bin/env bash
# Runs every benchmark; each prints `BENCH <name> <value> <unit>` lines beside its baseline.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for exe in "$build"/bench_*; do
  [ -x "$exe" ] && "$exe"
done
npx vitest run --config bench/vitest.config.ts --reporter=dot 2>&1 | grep -E '^BENCH ' || true
for b in bench/*.app.mjs; do
  [ -f "$b" ] && scripts/with-desktop.sh node "$b"
done
for b in bench/*.browser.mjs; do
  [ -f "$b" ] && node "$b"
done
exit 0
