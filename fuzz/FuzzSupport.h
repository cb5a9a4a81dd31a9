#pragma once

// What the fuzz targets share: an input cut into reads as a peer's bytes arrive, and scratch
// files for the readers that take a path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace fuzzing {

// The input's first byte chooses the size of every read (0: the rest in one read); the rest
// is the stream. onRead(bytes, isLast) is called for each read in order.
template <typename OnRead> void forEachRead(std::span<const uint8_t> input, OnRead&& onRead) {
    if (input.empty()) {
        return;
    }
    const size_t step = input[0] == 0 ? input.size() : size_t(input[0]);
    std::span<const uint8_t> rest = input.subspan(1);
    while (!rest.empty()) {
        const size_t n = std::min(step, rest.size());
        onRead(rest.first(n), n == rest.size());
        rest = rest.subspan(n);
    }
}

// A path in this process's own scratch folder (in memory under /dev/shm when there is one),
// removed when the process ends.
std::string scratchPath(const std::string& name);
// Replaces the file at path with bytes; aborts when it cannot (the run would prove nothing).
void writeScratch(const std::string& path, std::span<const uint8_t> bytes);

// Ends the run as a finding: libFuzzer keeps the input.
[[noreturn]] inline void fail() {
    std::abort();
}

} // namespace fuzzing
