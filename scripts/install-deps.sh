#!/usr/bin/env bash
# Installs the Debian packages Wavestow needs that are not installed yet.
#   install-deps.sh          packages to build and run the application
#   install-deps.sh --test   also what the tests need (sound server, locale, X server, clang)
# As root it installs them; as another user it prints the apt-get line to run.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libpulse-dev
    libmp3lame-dev libmpg123-dev libsoxr-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    libgtest-dev libbenchmark-dev
    fonts-dejavu-core
    qt6-qpa-plugins
)
want_locale=0
if [[ "${1:-}" == "--test" ]]; then
    # A private sound server for the audio device tests, the German locale for the number
    # texts, an X server for screenshots, a font family with an italic style, and clang with
    # its libFuzzer and sanitizer runtimes for the fuzz targets.
    packages+=(pulseaudio pulseaudio-utils locales xvfb xauth fonts-dejavu-extra
        clang-14 libclang-rt-14-dev)
    want_locale=1
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    line="apt-get install -y --no-install-recommends ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Run as root:"
        echo "  apt-get update && $line"
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests check number texts under a German locale; a fresh Debian has only C locales.
if ((want_locale)) && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "The de_DE.UTF-8 locale is missing. Run as root:"
        echo "  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && locale-gen"
        exit 1
    fi
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen
fi
