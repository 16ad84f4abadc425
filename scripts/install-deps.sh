#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package the project needs to build, test and run. Idempotent: packages
# already present are skipped, and apt-get runs only when something is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config git
    libicu-dev tzdata libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
)
if [ "${TAMSU_BUILD_APP:-ON}" != "OFF" ] && [ -f "$(dirname "$0")/../app/CMakeLists.txt" ]; then
    packages+=(qt6-base-dev qt6-svg-dev qt6-qpa-plugins libxcb1-dev libxcb-keysyms1-dev xvfb xauth
               fonts-dejavu-core dbus qt6-translations-l10n xdotool at-spi2-core python3-pyatspi
               weston qt6-wayland orca)
fi
# What scripts/package.sh needs besides the build: the library dependencies, the checks.
if [ "${TAMSU_PACKAGING:-OFF}" = "ON" ]; then
    packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
