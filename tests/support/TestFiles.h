#pragma once

// Whole files written and read back by tests.

#include <QByteArray>
#include <QString>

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
