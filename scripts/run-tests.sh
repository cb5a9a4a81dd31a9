#!/usr/bin/env bash
# Runs every test of each given build folder through CTest (run-tests.sh <build> [<build>...]),
# beside one private PulseAudio server whose null sink is the default output and whose
# remapped monitor is the default input. Every folder is run even when an earlier one failed;
# the exit status is that of the worst. In a sanitizer build any report ends the test that
# met it with an error (see scripts/sanitizers/).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build_dirs=()
for dir in "$@"; do
    build_dirs+=("$(cd "$dir" && pwd)")
done

pulse_dir="$(mktemp -d /tmp/wavestow-pulse-XXXXXX)"
pulse_pid=""
warm_pid=""
cleanup() {
    [[ -n "$warm_pid" ]] && kill "$warm_pid" 2>/dev/null || true
    [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
    rm -rf "$pulse_dir"
}
trap cleanup EXIT

start_pulse() {
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed: audio device tests will fail"; return; }
    cat > "$pulse_dir/default.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native
load-module module-null-sink sink_name=wavestow_null rate=48000 channels=2
set-default-sink wavestow_null
load-module module-remap-source source_name=wavestow_line master=wavestow_null.monitor
set-default-source wavestow_line
PA
    XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir" pulseaudio -n -F "$pulse_dir/default.pa" \
        --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit --log-target=stderr \
        --log-level=error >"$pulse_dir/pulse.log" 2>&1 &
    pulse_pid=$!
    export PULSE_SERVER="unix:$pulse_dir/native"
    for _ in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "The private PulseAudio server did not start:"; cat "$pulse_dir/pulse.log"; return
    fi
    # A low-latency reader keeps the null sink out of its 2-second block mode.
    parec --latency-msec=20 -d wavestow_null.monitor >/dev/null 2>&1 &
    warm_pid=$!
    head -c 19200 /dev/zero | pacat --format=s16le --rate=48000 --channels=2 --latency-msec=20 2>/dev/null || true
}

start_pulse
export QT_QPA_PLATFORM=offscreen
# Read only by sanitizer builds. Leaks are checked at exit; the suppressions name only
# libraries we do not build (see scripts/sanitizers/lsan.supp).
# A small quarantine of freed memory, so the tests that bound a process's memory growth
# measure the program rather than the sanitizer's own hoard.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_init_order=1:quarantine_size_mb=16"
export LSAN_OPTIONS="suppressions=$repo/scripts/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
for build_dir in "${build_dirs[@]}"; do
    echo "== Tests of $build_dir"
    start=$SECONDS
    (cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || failed+=("$build_dir")
    echo "== $build_dir: $((SECONDS - start)) s"
    # Each fuzz target's run reports how many inputs it tried.
    grep -ho '^fuzz_[a-z0-9_]*: [0-9?]* executions in [0-9]* s' \
        "$build_dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
done
if ((${#failed[@]})); then
    echo "Tests failed in: ${failed[*]}"
    exit 1
fi
