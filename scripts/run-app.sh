#!/usr/bin/env bash
# Starts Wavestow in the user's desktop session, or headless when there is no display.
set -euo pipefail
app="$1"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Wavestow headless."
    echo "It records and serves its links as usual; stop it with Ctrl+C."
    export QT_QPA_PLATFORM=offscreen
fi
exec "$app"
