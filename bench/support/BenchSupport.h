#pragma once

#include <string>

namespace wavestow::bench {

// Folder for large generated fixtures, kept between runs outside the repository
// ($WAVESTOW_BENCH_CACHE, else ~/.cache/wavestow-bench).
std::string fixtureCacheDir();

} // namespace wavestow::bench
