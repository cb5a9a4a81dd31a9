#pragma once

#include <QString>
#include <QTemporaryDir>

// A private home for one test: HOME, XDG config/data/cache/runtime folders and the
// settings path all point inside a temporary folder, removed afterwards.
class TestHome {
public:
    TestHome();
    ~TestHome();

    QString path() const { return dir_.path(); }
    QString home() const { return dir_.path() + "/home"; }
    QString file(const QString& relative) const { return dir_.path() + "/" + relative; }

private:
    QTemporaryDir dir_;
    QByteArray savedHome_, savedConfig_, savedData_, savedCache_, savedRuntime_;
};

// Points HOME and the XDG folders at root (used once per test process by the test main).
void isolateHome(const QString& root);
