/*
 * Decides from the environment whether this is a smoke run, and from that picks the iteration
 * count and the fixture folder: a per-process mkdtemp folder removed at exit in a smoke run,
 * otherwise a persistent cache folder. useSettingsRoot points Qt's settings, data and runtime
 * paths and platform at a benchmark root. QuietOutput sends standard output to /dev/null for its
 * lifetime and restores it after.
 */
#include "support/BenchSupport.h"

#include "archive/DayFiles.h"
#include "platform/Settings.h"

#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace wavestow::bench {

namespace fs = std::filesystem;

namespace {

// The smoke run's fixture folder, made on first use and removed at exit.
class SmokeFolder {
public:
    SmokeFolder() {
        std::string pattern = (fs::temp_directory_path() / "wavestow-bench-smoke-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("could not make a temporary fixture folder");
        }
        path_ = pattern;
    }
    ~SmokeFolder() {
        // The error_code overload keeps the destructor from throwing during exit.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    SmokeFolder(const SmokeFolder&) = delete;
    SmokeFolder& operator=(const SmokeFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

bool benchSmokeRun() {
    const char* env = std::getenv("WAVESTOW_BENCH_SMOKE");
    return env && std::strcmp(env, "1") == 0;
}

int64_t benchIterations(int64_t n) {
    return benchSmokeRun() ? 1 : n;
}

std::string fixtureCacheDir() {
    if (benchSmokeRun()) {
        // A function-local static: made on the first smoke-run call and removed at process exit,
        // so every smoke fixture shares one folder.
        static const SmokeFolder folder;
        return folder.path().string();
    }
    fs::path dir;
    // An empty variable counts as unset and falls through to HOME, then the temp directory.
    if (const char* env = std::getenv("WAVESTOW_BENCH_CACHE"); env && *env) {
        dir = env;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = fs::path(home) / ".cache" / "wavestow-bench";
    } else {
        dir = fs::temp_directory_path() / "wavestow-bench";
    }
    // This overload throws filesystem_error when the folder cannot be made.
    fs::create_directories(dir);
    return dir.string();
}

void useSettingsRoot(const std::string& root) {
    // Calling it first makes the smoke folder, a static, before any environment variable is
    // changed.
    fixtureCacheDir();
    const QString base = QString::fromStdString(root);
    qputenv("XDG_CONFIG_HOME", (base + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (base + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", base.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, base + "/config");
}

void useStation(const std::string& station) {
    QSettings shared = stationSettings();
    shared.setValue(kStationFolderPathKey, QString::fromStdString(station));
    shared.sync();
}

// saved_ duplicates the original stdout descriptor before the body redirects it.
QuietOutput::QuietOutput() : saved_(::dup(STDOUT_FILENO)) {
    // Flushing first sends text already buffered to the real output, not to /dev/null.
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

QuietOutput::~QuietOutput() {
    // Flushes text written while quiet so it goes to /dev/null rather than after the restore.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

} // namespace wavestow::bench
