#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# weston-run.sh PROGRAM [ARGUMENT...]: runs a test program as a Wayland client of a weston of its
# own, nested in a private Xvfb so that it has a seat (a keyboard, and so an active window);
# exits 77 (skipped) when weston or Xvfb is not installed.
set -u
for tool in weston Xvfb; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed" >&2
        exit 77
    fi
done
dir=$(mktemp -d "${TMPDIR:-/tmp}/tamsu-weston-XXXXXX") || exit 1
chmod 700 "$dir"
xvfb=""
weston=""
trap 'kill $weston $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT

# Waits for a test to pass while process $2 lives (up to two minutes, a bound for a busy machine
# only: a server that died ends the wait at once); $3 names what is awaited.
await() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 1200 ] || ! kill -0 "$2" 2>/dev/null; then
            echo "$3 did not start:" >&2
            cat "$dir"/*.log >&2
            exit 1
        fi
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
await '[ -s "$dir/display" ]' "$xvfb" Xvfb
DISPLAY=:$(cat "$dir/display") XDG_RUNTIME_DIR=$dir weston --backend=x11-backend.so \
    --socket=tamsu-test --idle-time=0 --no-config >"$dir/weston.log" 2>&1 &
weston=$!
await '[ -S "$dir/tamsu-test" ]' "$weston" weston

# Without Qt's Wayland platform the program falls back to offscreen, and its cases skip.
env -u DISPLAY WAYLAND_DISPLAY="$dir/tamsu-test" QT_QPA_PLATFORM="wayland;offscreen" "$@"
status=$?
exit "$status"
