#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the expected output of golden sheets (tests/sheets/NAME.expected) anew from the
# driver, for sheets whose changed results have been looked at line by line:
#
#     scripts/update-expected.sh [-B BUILD] NAME...      (BUILD: the build folder, default build)
#
# Then `git diff tests/sheets` shows what changed; commit it with the change that caused it.
set -eu
build=build
if [ "${1:-}" = "-B" ]; then
    build=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [-B BUILD] NAME..." >&2
    exit 2
fi
cmake --build "$build" --target tamsu-eval
for name in "$@"; do
    TAMSU_UPDATE_EXPECTED=1 ctest --test-dir "$build" -R "^sheet\.$name\$" --no-tests=error --output-on-failure
done
