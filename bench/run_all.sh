#!/usr/bin/env bash
# Runs every benchmark of a Release build and prints one table.
set -euo pipefail
build=${1:-build-release}
"$build/bench/kx_bench" --benchmark_counters_tabular=true "${@:2}"
