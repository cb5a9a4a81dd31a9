#pragma once

// A controller of a station joined to a stand-in hub of the test through its own client:
// the hub's notices of saved airchecks as they arrive.

#include "cordwire/CordwireClientImpl.h"
#include "support/FakeCordwireHub.h"
#include "support/TestController.h"
#include "support/Wait.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

class ConnectedHub {
public:
    explicit ConnectedHub(ControllerStation& station) : station_(station) {}
    ~ConnectedHub() {
        station_.controller.reset(); // before the client it uses
        client_.reset();
    }
    ConnectedHub(const ConnectedHub&) = delete;
    ConnectedHub& operator=(const ConnectedHub&) = delete;

    // Makes the station's controller with a client of the stand-in and starts its hub link;
    // none when the link does not come up.
    TestController* makeController() {
        if (!hub.start()) {
            return nullptr;
        }
        client_ = std::make_unique<CordwireClientImpl>(CordwireClientOptions{hub.path(), nullptr});
        QThreadPool::globalInstance()->waitForDone();
        station_.controller = std::make_unique<TestController>(
            station_.clock, station_.dialogs, PlaybackEngine::Output::none, client_.get());
        station_.controller->startCordwire();
        if (!waitUntil([&] { return client_->currentState().is<CordwireState::Connected>(); })) {
            return nullptr;
        }
        return station_.controller.get();
    }

    // The payload of the next "wavestow.aircheck-saved" notice; empty after a time-out.
    QJsonObject aircheckSaved() {
        for (;;) {
            const QJsonObject notice = hub.waitForEnvelope("notify", from_);
            if (notice.isEmpty()) {
                return {};
            }
            from_ = indexAfter(notice);
            if (notice.value("topic") == "wavestow.aircheck-saved") {
                return notice.value("payload").toObject();
            }
        }
    }

private:
    size_t indexAfter(const QJsonObject& envelope) const {
        const auto& received = hub.received();
        for (size_t i = from_; i < received.size(); ++i) {
            if (received[i] == envelope) {
                return i + 1;
            }
        }
        return received.size();
    }

    ControllerStation& station_;
    QTemporaryDir socketDir_;

public:
    FakeCordwireHub hub{socketDir_.path() + "/hub.sock"};

private:
    std::unique_ptr<CordwireClientImpl> client_;
    size_t from_ = 0;
};
