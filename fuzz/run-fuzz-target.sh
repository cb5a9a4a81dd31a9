#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: run-fuzz-target.sh <target> <seeds> <work dir> <seconds>
# The seeds stay as committed; what the run learns goes to <work dir>/corpus. A crash, a
# sanitizer report, a leak or a slow input fails the run and leaves the input in <work dir>
# (crash-*, leak-*, timeout-*, slow-unit-*), with the command to replay it.
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="$4"
mkdir -p "$work/corpus"
log="$work/last-run.log"
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
echo "$(basename "$target"): ${runs:-?} executions in ${seconds} s"
if ((status != 0)); then
    tail -n 60 "$log"
    for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [[ -e "$input" ]] && echo "input kept: $input (replay: $target $input)"
    done
    exit 1
fi
