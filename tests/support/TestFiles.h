#pragma once

// Whole files written and read back by tests.

#include <QByteArray>
#include <QString>

// Makes bytes the whole content of the file at path; a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole content of the file at path; empty when it cannot be read.
QByteArray readFile(const QString& path);
