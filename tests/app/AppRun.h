#pragma once

// One run of the built application for the tests that launch it.

#include "support/Wait.h"

#include <QProcess>
#include <string>
#include <vector>

// One run of the application on the test's home; its standard output as lines.
class AppRun {
public:
    AppRun(const QString& root, bool withSoundServer) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_DATA_HOME", root + "/home/.local/share");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // In the sanitizer pass the leak check at exit outlasts the half second a newer launch
        // grants before it kills; the library's leaks are checked by every other test.
        if (env.contains("ASAN_OPTIONS")) {
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        }
        if (!withSoundServer) {
            env.insert("PULSE_SERVER", "unix:" + root + "/no-sound-server");
        }
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(WAVESTOW_APP_PATH));
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += process_.readAllStandardOutput(); });
    }
    ~AppRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool start() {
        process_.start();
        return process_.waitForStarted(10000);
    }
    QProcess& process() { return process_; }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const QByteArray& line : out_.split('\n')) {
            if (!line.isEmpty()) {
                out.push_back(line.toStdString());
            }
        }
        return out;
    }
    // Index of the first line starting with prefix, or -1.
    int find(const std::string& prefix) const {
        const auto all = lines();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].rfind(prefix, 0) == 0) {
                return int(i);
            }
        }
        return -1;
    }
    bool waitForLine(const std::string& prefix, int timeoutMs = 30000) {
        return waitUntil([&] { return find(prefix) >= 0; }, timeoutMs);
    }

private:
    QProcess process_;
    QByteArray out_;
};
