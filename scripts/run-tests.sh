#!/usr/bin/env bash
# Runs every test through CTest, beside a private PulseAudio server whose null sink is the
# default output and whose remapped monitor is the default input.
set -euo pipefail
build_dir="$(cd "$1" && pwd)"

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
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
