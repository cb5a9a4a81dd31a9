/*
 * Writes diagnostic lines under one mutex, so each line's write, flush and observer call finish
 * before another thread's start. The observer is an atomic pointer that can be replaced without
 * taking the mutex. It runs while the mutex is held, so it must not call logLine, because
 * std::mutex is not recursive.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex gLogMutex;
std::atomic<LogObserver> gObserver{nullptr};
} // namespace

void makeOutputLineBuffered() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
}

void logLine(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    // The whole line is built before locking, which keeps the formatting outside the critical
    // section.
    line.append(prefix).append(message).push_back('\n');
    std::lock_guard lock(gLogMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (auto observer = gObserver.load()) {
        // The observer gets the line without its trailing newline.
        observer(std::string_view(line).substr(0, line.size() - 1));
    }
}

std::string escapeControl(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Other C0 controls and DEL become two hex digits, so 0x1b gives "\x1b". Bytes from
            // 0x80 up pass unchanged, which keeps UTF-8 intact.
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

void setLogObserver(LogObserver observer) {
    gObserver.store(observer);
}
