#pragma once

// Whole files written and read back by tests.

#include <QByteArray>
#include <QString>
#include <sys/resource.h>

// Makes bytes the whole content of the file at path; a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole content of the file at path; empty when it cannot be read.
QByteArray readFile(const QString& path);

#include <functional>
#include <vector>

// A named pipe made at path for one test.
class NamedPipe {
public:
    explicit NamedPipe(const QString& path);
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Runs fn on a thread; true when it returned within seconds without anyone opening the other
// end of the pipes. Otherwise the pipes are opened from here, again and again, until fn
// returns (code that waits on one, for a writer or reader that never comes, goes on), and
// false: a test of such code fails instead of hanging.
bool returnsWithin(double seconds, const std::function<void()>& fn,
                   const std::vector<const NamedPipe*>& pipes);

// While it lives, writes of this process past `bytes` into any regular file stop there: a
// write that crosses the limit is partial, the next one fails with EFBIG (SIGXFSZ is
// ignored), as a full disk would. Only the soft limit is lowered, because an unprivileged
// process cannot raise its hard limit again; lift() (or the end of its life) puts the limit
// and the signal's disposition back, so later tests of the same process write as usual.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes);
    ~ScopedFileSizeLimit() { lift(); }
    void lift();

    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int);
    bool lifted_ = false;
};
