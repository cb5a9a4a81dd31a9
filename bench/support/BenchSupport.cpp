#include "support/BenchSupport.h"

#include <cstdlib>
#include <filesystem>

namespace wavestow::bench {

std::string fixtureCacheDir() {
    std::filesystem::path dir;
    if (const char* env = std::getenv("WAVESTOW_BENCH_CACHE"); env && *env) {
        dir = env;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::filesystem::path(home) / ".cache" / "wavestow-bench";
    } else {
        dir = std::filesystem::temp_directory_path() / "wavestow-bench";
    }
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace wavestow::bench
