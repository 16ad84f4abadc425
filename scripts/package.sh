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
# Debian's hardening, as dpkg-buildflags gives it to every package: the stack protector,
# _FORTIFY_SOURCE=2 and format checks when compiling; relocations read-only and bound at start
# (-z relro -z now) when linking. Given on the command line, so that a build folder configured
# before (the tests' one, in CI) takes them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSU_PACKAGE=ON \
    -DTAMSU_STATIC_ICU=OFF -DCMAKE_INSTALL_PREFIX=/usr "${fresh[@]}" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)"
# Only what the package holds: a folder that also builds the tests needs them for no package.
cmake --build "$build" --target tamsu-packaged --parallel "$(nproc)"
rm -f "$build"/tamsu_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/tamsu_*.deb)
# Errors fail the build; warnings and the informational tags (such as the hardening ones) are
# shown.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "$deb"
