#!/usr/bin/env bash
# Runs every benchmark of a Release build and prints one table.
set -euo pipefail
build=${1:-build-release}
"$build/bench/kx_bench" --benchmark_counters_tabular=true "${@:2}"
# Protocol load: key exchanges per second, idle-session memory, and the key exchanges and memory
# of a server under inflation bombs, against a server of its own.
"$build/bench/kx_load" --seconds 2 --idle 2000 --hostile 5
# REST API: authorized requests and log-ins per second against the static route, plain and TLS.
"$build/bench/kx_rest_load" --seconds 2
