#!/usr/bin/env bash
# Wavestow's set-up commands (a fresh Debian 12 has no make, so this is plain bash):
#   bash build.sh run     install what is missing, build, start the application
#   bash build.sh test    install what is missing, build (warnings are errors), run every test,
#                         again under the sanitizers, then run every fuzz target for 15 s
#   bash build.sh bench   build and run the benchmarks
set -euo pipefail
cd "$(dirname "$0")"
jobs="$(nproc)"

case "${1:-}" in
run)
    bash scripts/install-deps.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWAVESTOW_BUILD_TESTS=OFF -DWAVESTOW_BUILD_BENCH=OFF
    cmake --build build --target wavestow -j "$jobs"
    exec bash scripts/run-app.sh build/src/wavestow
    ;;
test)
    bash scripts/install-deps.sh --test
    # The suite as the program is built; the same suite under AddressSanitizer and
    # UndefinedBehaviorSanitizer (no benchmarks); every fuzz target, built by clang.
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVESTOW_WERROR=ON
    cmake --build build-test -j "$jobs"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVESTOW_WERROR=ON \
        -DWAVESTOW_SANITIZE=ON -DWAVESTOW_BUILD_BENCH=OFF
    cmake --build build-asan -j "$jobs"
    # The two GCC builds hold the warnings gate; clang's own warnings are shown, not fatal.
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWAVESTOW_FUZZ=ON -DWAVESTOW_BUILD_TESTS=OFF -DWAVESTOW_BUILD_BENCH=OFF
    cmake --build build-fuzz -j "$jobs"
    exec bash scripts/run-tests.sh build-test build-asan build-fuzz
    ;;
bench)
    bash scripts/install-deps.sh --test
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAVESTOW_WERROR=ON
    cmake --build build-test -j "$jobs"
    exec bash scripts/run-bench.sh build-test
    ;;
*)
    echo "usage: bash build.sh run|test|bench" >&2
    exit 2
    ;;
esac
