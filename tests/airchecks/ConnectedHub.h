#pragma once

// The shared hub client connected, for one test, to a stand-in hub; disconnected again
// afterwards. The shared client keeps the socket path of the runtime folder it first saw, so
// a later test of the same process listens there, in a folder made for the test and removed
// with it.

#include "cordwire/Cordwire.h"
#include "cordwire/CordwireSocketPath.h"
#include "support/FakeCordwireHub.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>

class ConnectedHub {
public:
    ConnectedHub() {
        static const QString sharedPath = cordwireSocketPath();
        QString missing = QFileInfo(sharedPath).path();
        while (!QFileInfo::exists(QFileInfo(missing).path())) {
            missing = QFileInfo(missing).path();
        }
        if (!QFileInfo::exists(missing)) {
            madeFolder_ = missing;
        }
        QDir().mkpath(QFileInfo(sharedPath).path());
        hub = std::make_unique<FakeCordwireHub>(sharedPath);
    }
    ~ConnectedHub() {
        Cordwire::disconnect();
        hub.reset();
        if (!madeFolder_.isEmpty()) {
            QDir(madeFolder_).removeRecursively();
        }
    }
    ConnectedHub(const ConnectedHub&) = delete;
    ConnectedHub& operator=(const ConnectedHub&) = delete;

    // Starts the stand-in and connects the client; false when either fails.
    bool connect() {
        if (!hub->start()) {
            return false;
        }
        Cordwire::connect("Wavestow", QCoreApplication::instance());
        return waitUntil([] { return Cordwire::connectionState().is<CordwireState::Connected>(); });
    }

    // The payload of the next "wavestow.aircheck-saved" notice; empty after a time-out.
    QJsonObject aircheckSaved() {
        const QJsonObject notice = hub->waitForEnvelope("notify");
        return notice.value("topic") == "wavestow.aircheck-saved"
                   ? notice.value("payload").toObject()
                   : QJsonObject();
    }

    std::unique_ptr<FakeCordwireHub> hub;

private:
    QString madeFolder_;
};
