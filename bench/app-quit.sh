#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+Q to the end of the process: with nothing typed, and right after typing a line that asks
# for the rates of a past day while the rate service has not answered yet (a local server that
# accepts and never replies stands in for a slow network). Each run is a fresh user.
# Usage: bench/app-quit.sh [RUNS]   (default 5); needs build/bin/tamsu-app, xdotool, python3.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
app=$PWD/build/bin/tamsu-app
[ -x "$app" ] || { echo "build $app first" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "needs xdotool" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$runs"
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(64); held = []
while True: held.append(s.accept()[0])' "$port" &
server=$!
trap 'kill $server' EXIT

one() { # $1: text typed before Ctrl+Q, or empty
    local home
    home=$(mktemp -d)
    mkdir -p "$home/data" "$home/config/Tamsu" "$home/run"
    chmod 700 "$home/run"
    printf '[General]\nratesPrimaryURL=http://127.0.0.1:%s\nratesFallbackURL=http://127.0.0.1:%s\nratesHistoricalURL=http://127.0.0.1:%s\n' \
        "$port" "$port" "$port" >"$home/config/Tamsu/Tamsu.conf"
    env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_DATA_HOME="$home/data" \
        XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb "$app" &
    local pid=$!
    local window
    window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    sleep 1
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    if [ -n "$1" ]; then
        xdotool key ctrl+End Return
        xdotool type --delay 10 "$1"
    fi
    local start
    start=$(date +%s%N)
    xdotool key ctrl+q
    wait "$pid" || true
    echo $((($(date +%s%N) - start) / 1000000))
    rm -rf "$home"
}

report() { # $1: name; stdin: one time per line
    sort -n | awk -v name="$1" '{ ms[NR] = $1 }
        END { printf "%s (%d runs): median %d ms, min %d ms, max %d ms\n",
                     name, NR, ms[int((NR + 1) / 2)], ms[1], ms[NR] }'
}

for _ in $(seq "$runs"); do one ""; done | report "Ctrl+Q with nothing typed"
for _ in $(seq "$runs"); do one "1 EUR in USD on 2024-01-02"; done |
    report "Ctrl+Q right after a line that waits for past rates"
