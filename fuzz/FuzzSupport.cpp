/*
 * Gives each process one scratch folder, made on first scratchPath call through a function-local
 * static, in /dev/shm when it exists and otherwise the temp directory, and removed at exit.
 * writeScratch writes into it and aborts on any failure.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace fuzzing {

namespace {

struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
        std::string pattern =
            (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
            "wavestow-fuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX; without the folder no reader can be run, so the process
        // aborts.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

std::string scratchPath(const std::string& name) {
    static ScratchFolder folder;
    return (folder.path / name).string();
}

void writeScratch(const std::string& path, std::span<const uint8_t> bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may fail to reach the file only on close.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

} // namespace fuzzing
