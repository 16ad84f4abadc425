#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine's fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) and runs it on
# the seeded corpus for the given number of seconds (default 60). One input over 1 s is a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMSU_BUILD_APP=OFF -DTAMSU_FUZZ=ON -DTAMSU_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz --target engine_fuzz --parallel "$(nproc)"
mkdir -p build-fuzz/corpus
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TZ=UTC LC_ALL=en_US
build-fuzz/bin/engine_fuzz -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
    build-fuzz/corpus tests/fuzz/corpus
