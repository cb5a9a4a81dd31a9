#pragma once

#include <cstdint>
#include <string>

namespace wavestow::bench {

// Whether this is the test command's smoke run (WAVESTOW_BENCH_SMOKE=1): every case once on
// small fixtures (a minute for a day, a few days for a year), so a benchmark that crashes or
// reports an error fails the tests; the figures come from full runs only.
bool benchSmokeRun();

// A case's fixed iteration count: n, or 1 in a smoke run.
int64_t benchIterations(int64_t n);

// Folder for large generated fixtures, kept between runs outside the repository
// ($WAVESTOW_BENCH_CACHE, else ~/.cache/wavestow-bench). In a smoke run, a temporary folder
// of the process instead, removed when it exits: small fixtures never reach the home folder
// nor mix with the full ones.
std::string fixtureCacheDir();

// Settings, data and runtime folders of the benchmark's own under root, and the offscreen
// platform; before the application object. The fixture cache is found first, so it still
// follows the real home.
void useSettingsRoot(const std::string& root);

// Points the station's shared settings at this station folder (the benchmark's own settings
// root, never the user's).
void useStation(const std::string& station);

// Standard output goes nowhere for the object's life: the archive logs every opening.
class QuietOutput {
public:
    QuietOutput();
    ~QuietOutput();
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int saved_;
};

} // namespace wavestow::bench
