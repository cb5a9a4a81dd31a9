/*
 * Helps tests of file handling: whole-file write and read, named pipes, a timed run that frees
 * code blocked opening a pipe, and a file-size limit that imitates a full disk. returnsWithin
 * decides its verdict before it opens any pipe, so code that needed a pipe's other end always
 * counts as late.
 */
#include "support/TestFiles.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A GoogleTest ASSERT returns from this helper only; the calling test goes on after a failure
    // unless it checks HasFatalFailure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

NamedPipe::NamedPipe(const QString& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.toUtf8().constData(), 0644), 0) << path.toStdString();
}

bool returnsWithin(double seconds, const std::function<void()>& fn,
                   const std::vector<const NamedPipe*>& pipes) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&fn, &done] {
        fn();
        done.set_value();
    });
    const auto wait = std::chrono::duration<double>(seconds);
    // The verdict is fixed here, before any pipe is opened, so help given afterwards cannot turn a
    // late return into an in-time one.
    const bool inTime = finished.wait_for(wait) == std::future_status::ready;
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Both ends at once: whoever waits on the open, as reader or writer, goes on.
        std::vector<int> fds;
        for (const NamedPipe* pipe : pipes) {
            // On Linux, O_RDWR with O_NONBLOCK opens a FIFO without waiting, and holding both ends
            // lets a blocked reader's or writer's open complete.
            fds.push_back(::open(pipe->path().toUtf8().constData(), O_RDWR | O_NONBLOCK));
        }
        // Holding the ends for 20 ms gives the blocked open time to finish before they close
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    worker.join();
    return inTime;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes)
    : savedHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Capped at the hard limit, since setrlimit rejects a soft limit above it.
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

void ScopedFileSizeLimit::lift() {
    // The flag makes lift() and the destructor restore only once.
    if (lifted_) {
        return;
    }
    lifted_ = true;
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
}
