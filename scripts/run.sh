#!/usr/bin/env bash
# Installs what is missing, builds, and evaluates a sheet with the evaluation driver.
# Usage: scripts/run.sh [SHEET]   (default: examples/sample.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target tamsu-eval
build/bin/tamsu-eval "${1:-examples/sample.txt}"
