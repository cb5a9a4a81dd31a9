#!/usr/bin/env bash
# Runs every benchmark once; large fixtures are cached in $WAVESTOW_BENCH_CACHE
# (default ~/.cache/wavestow-bench).
set -euo pipefail
build_dir="$(cd "$1" && pwd)"
for bench in "$build_dir"/bench/bench_*; do
    [[ -f "$bench" && -x "$bench" ]] || continue # not the build's *_autogen folders
    echo "== $(basename "$bench")"
    "$bench" --benchmark_counters_tabular=true
done
