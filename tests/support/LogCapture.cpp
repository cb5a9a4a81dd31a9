/*
 * Log lines go through an observer installed by the constructor into one process-wide vector
 * guarded by a mutex. lines() copies it under the lock, and the searches work on that copy.
 */
#include "support/LogCapture.h"

#include "platform/Log.h"

#include <algorithm>
#include <mutex>

namespace {
std::mutex gMutex;
std::vector<std::string> gLines;
void observe(std::string_view line) {
    std::lock_guard lock(gMutex);
    gLines.emplace_back(line);
}
} // namespace

LogCapture::LogCapture() {
    std::lock_guard lock(gMutex);
    // Clearing here means each capture sees only lines logged during its own lifetime.
    gLines.clear();
    setLogObserver(&observe);
}

LogCapture::~LogCapture() {
    setLogObserver(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(gMutex);
    return gLines;
}

bool LogCapture::contains(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

bool LogCapture::containsPrefix(const std::string& prefix) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}
