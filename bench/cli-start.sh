#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the whole driver process on a one-line sheet: start-up, loading, evaluation and exit.
# Usage: bench/cli-start.sh [DRIVER] [RUNS]   (DRIVER defaults to build/bin/tamsu-eval)
# Prints the median, fastest and slowest wall time in milliseconds. Uses hyperfine when it is
# installed, else a loop of its own. Not part of the tests: the figures depend on the machine.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
driver="${1:-$here/build/bin/tamsu-eval}"
runs="${2:-200}"
sheet="$(mktemp)"
trap 'rm -f "$sheet"' EXIT
printf '5 km in miles\n' >"$sheet"
export TZ=UTC # the locale is left as it is: bash itself would complain of one glibc lacks

if command -v hyperfine >/dev/null; then
    exec hyperfine --warmup 20 --runs "$runs" -N "$driver $sheet"
fi

for _ in $(seq 20); do "$driver" "$sheet" >/dev/null; done # warm the page cache
times=()
for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$driver" "$sheet" >/dev/null
    end=$EPOCHREALTIME
    times+=($(((${end/./} - ${start/./}))))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v runs="$runs" '
    { t[NR] = $1 }
    END {
        printf "one-line sheet, %d runs: median %.2f ms, fastest %.2f ms, slowest %.2f ms\n",
               runs, t[int((NR + 1) / 2)] / 1000, t[1] / 1000, t[NR] / 1000
    }'
