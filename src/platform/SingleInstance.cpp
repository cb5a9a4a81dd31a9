/*
 * Finds and ends other running copies of this program that belong to the same user, by comparing
 * each /proc entry's executable link with this process's own. otherInstancesOf collects the
 * process numbers, and endInstances then signals them one at a time, waiting for each before the
 * next, so the total wait can reach graceMs per process.
 */
#include "platform/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string readLink(const std::string& path) {
    char buf[4096];
    // One byte of the buffer is left unused; an unreadable or empty link gives an empty string,
    // which never equals the non-empty path otherInstancesOf compares with.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    std::string target(buf, size_t(n));
    // A running program whose file was replaced (rebuilt, reinstalled) still is one of us.
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0) {
        target.resize(target.size() - deleted.size());
    }
    return target;
}

std::string exeOf(pid_t pid) {
    return readLink("/proc/" + std::to_string(pid) + "/exe");
}

// Still running: it exists and is not a zombie waiting for its parent.
bool isRunning(pid_t pid) {
    // Only ESRCH means the process is gone; another failure such as EPERM still means it exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The state letter follows the last closing parenthesis because the command name in
    // parentheses may itself contain one; a line with no room for the letter counts as still
    // running.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return true;
    }
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

} // namespace

std::string ownExecutablePath() {
    return readLink("/proc/self/exe");
}

std::vector<pid_t> otherInstancesOf(const std::string& exePath) {
    std::vector<pid_t> found;
    if (exePath.empty()) {
        return found;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return found;
    }
    const pid_t self = ::getpid();
    const uid_t uid = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Non-numeric /proc entries and this process itself are skipped.
        if (*end != '\0' || value <= 0 || pid_t(value) == self) {
            continue;
        }
        const pid_t pid = pid_t(value);
        struct stat st {};
        const std::string dir = "/proc/" + std::to_string(pid);
        // The /proc directory's owner is the process's owner, so only this user's processes are
        // considered.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid) {
            continue;
        }
        if (exeOf(pid) == exePath) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

void endInstances(const std::vector<pid_t>& pids, const std::string& exePath, int graceMs) {
    using namespace std::chrono;
    for (pid_t pid : pids) {
        // A process that cannot be signalled is not waited for.
        if (::kill(pid, SIGTERM) != 0) {
            continue;
        }
        const auto deadline = steady_clock::now() + milliseconds(graceMs);
        // Polls every 10 ms until the process ends or graceMs has passed.
        while (isRunning(pid) && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        // The number could have passed to another program meanwhile: kill only ours.
        if (isRunning(pid) && exeOf(pid) == exePath) {
            ::kill(pid, SIGKILL);
        }
    }
}

void endOtherInstances() {
    const std::string exe = ownExecutablePath();
    endInstances(otherInstancesOf(exe), exe);
}
