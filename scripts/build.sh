#!/usr/bin/env bash
# Configures and builds the project into build/<name>.
# Usage: scripts/build.sh <name> [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-release}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/build/$name" -j "$jobs"
