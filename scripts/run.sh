#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Tamsu.
# On a machine without a display it runs the application under Xvfb with the sample sheet,
# saves a screenshot of the window to build/tamsu-window.png and says so.
# Usage: scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# bin/tamsu-app is the launcher, libexec/tamsu/tamsu-app the application it runs.
cmake --build build --parallel "$(nproc)" --target tamsu-app tamsu-app-main tamsu-eval
if [ ! -x build/bin/tamsu-app ] || [ ! -x build/libexec/tamsu/tamsu-app ]; then
    echo "The build left build/bin/tamsu-app or build/libexec/tamsu/tamsu-app unbuilt" >&2
    exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/bin/tamsu-app "$@"
fi

# No display: a fresh user with the sample sheet, in a virtual screen.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data/Tamsu" "$home/config" "$home/run"
chmod 700 "$home/run"
cp examples/sample.txt "$home/data/Tamsu/document.txt"
shot="$PWD/build/tamsu-window.png"
rm -f "$shot"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
    TAMSU_SCREENSHOT="$shot" \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bin/tamsu-app
if [ -f "$shot" ]; then
    echo "No display here: Tamsu ran under Xvfb with examples/sample.txt; its window is in $shot"
else
    echo "No display here, and the run under Xvfb saved no screenshot" >&2
    exit 1
fi
