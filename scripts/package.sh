#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of Tamsu and checks it with lintian.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-package; CI reuses its build)
# The build is configured as a package wants it (TAMSU_PACKAGE on, the tool with the system's
# shared ICU, installed under /usr; a build folder of its own builds no tests); the .deb is
# written to BUILD_DIR, and its path printed last.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
TAMSU_PACKAGING=ON scripts/install-deps.sh
fresh=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    fresh=(-DBUILD_TESTING=OFF) # a build of its own needs only the programs
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSU_PACKAGE=ON \
    -DTAMSU_STATIC_ICU=OFF -DCMAKE_INSTALL_PREFIX=/usr "${fresh[@]}"
# cpack builds the whole build first, as an install does.
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/tamsu_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/tamsu_*.deb)
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "$deb"
