#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json: dev (default), asan, tsan, release or
# release-tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j2
