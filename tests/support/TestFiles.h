#pragma once

// Whole files written and read back by tests.

#include <QByteArray>
#include <QString>

// Makes bytes the whole content of the file at path; a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole content of the file at path; empty when it cannot be read.
QByteArray readFile(const QString& path);

#include <functional>

// A named pipe made at path for one test. Code that opens it and waits (for a writer or a
// reader that never comes) is let go when the wait runs out, so such a test fails instead
// of hanging.
class NamedPipe {
public:
    explicit NamedPipe(const QString& path);
    const QString& path() const { return path_; }
    // Runs fn on a thread; true when it returned within seconds without anyone opening the
    // other end. Otherwise the pipe is opened from here until fn returns, and false.
    bool returnsWithin(double seconds, const std::function<void()>& fn) const;

private:
    QString path_;
};
