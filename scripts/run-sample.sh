#!/usr/bin/env bash
# Builds Tovik and runs it on the bundled sample caller log for 02-14-92, in a scratch
# directory, then shows the report file it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/CALLERS.LOG "$scratch/"
status=0
(cd "$scratch" && "$OLDPWD/build/tovik" CALLERS.LOG 02-14-92) || status=$?
echo
echo "exit status: $status"
echo "--- Tovik.REP ---"
cat "$scratch/Tovik.REP"
