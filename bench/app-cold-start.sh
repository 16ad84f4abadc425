#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cold start of the application to its first painted window with a 1,000-line sheet, and its
# resident memory then. Each run is a fresh user (temporary HOME and XDG folders) whose only
# sheet is bench/sheet-1000.txt. Runs on the X display when there is one, else under Xvfb.
# Usage: bench/app-cold-start.sh [RUNS]   (default 10); build/bin/tamsu-app must be built.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
app=build/bin/tamsu-app
[ -x "$app" ] || { echo "build $app first" >&2; exit 2; }

one() {
    local home
    home=$(mktemp -d)
    mkdir -p "$home/data/Tamsu" "$home/config" "$home/run"
    chmod 700 "$home/run"
    cp bench/sheet-1000.txt "$home/data/Tamsu/document.txt"
    local start out
    start=$(date +%s%N)
    out=$(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_DATA_HOME="$home/data" \
        XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
        TAMSU_STARTUP_PROBE=1 "$app")
    rm -rf "$home"
    local painted rss cpu
    painted=$(sed -n 's/.*painted_ns=\([0-9]*\).*/\1/p' <<<"$out")
    rss=$(sed -n 's/.*rss_kb=\([0-9]*\).*/\1/p' <<<"$out")
    cpu=$(sed -n 's/.*cpu_ms=\([0-9]*\).*/\1/p' <<<"$out")
    echo "$(( (painted - start) / 1000000 )) $(( rss / 1024 )) $cpu"
}

measure() {
    one >/dev/null # the first start fills the disk cache and the font cache
    for _ in $(seq "$runs"); do one; done | sort -n | awk '
        { ms[NR] = $1; mb[NR] = $2; cpu[NR] = $3 }
        END {
            printf "cold start to first paint (%d runs): median %d ms, min %d ms, max %d ms\n",
                   NR, ms[int((NR + 1) / 2)], ms[1], ms[NR]
            max = 0; for (i = 1; i <= NR; i++) if (mb[i] > max) max = mb[i]
            printf "resident memory at first paint: at most %d MB\n", max
            n = NR
            for (i = 2; i <= n; i++) { v = cpu[i]; j = i - 1
                while (j > 0 && cpu[j] > v) { cpu[j + 1] = cpu[j]; j-- } cpu[j + 1] = v }
            printf "processor time to first paint: median %d ms (less sensitive to a busy machine)\n",
                   cpu[int((n + 1) / 2)]
        }'
}

if [ -n "${DISPLAY:-}" ]; then
    measure
else
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$runs"
fi
