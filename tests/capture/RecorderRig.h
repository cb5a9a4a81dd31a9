#pragma once

// A recorder as the tests drive it: private home, a manual clock at a fixed local time, a
// fake main window, a scripted line input and the link listeners on free loopback ports;
// plus a playout client of our own for the links.

#include "capture/RecorderDayFiles.h"
#include "capture/WSRecorder.h"
#include "support/LinkTestClient.h"
#include "support/RecorderFakes.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>

inline double localSec(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch()) / 1000.0;
}

struct RecorderRig {
    explicit RecorderRig(double startSec = localSec(2025, 3, 14, 10, 0, 0)) : clock(startSec) {
        recorder = std::make_unique<WSRecorder>(fakeInputRecorderOptions(clock, capture));
        recorder->setController(&host);
    }

    OutputURLs today() const { return *makeOutputURLs(clock.nowSec()); }

    TestHome home;
    ManualClock clock;
    FakeRecorderHost host;
    std::shared_ptr<FakeCaptureState> capture = std::make_shared<FakeCaptureState>();
    std::unique_ptr<WSRecorder> recorder;
};

// The manifest at path as a JSON object; a file that is not valid JSON fails the test.
inline QJsonObject manifestAt(const QString& path) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(path), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError)
        << path.toStdString() << " is not valid JSON: " << readFile(path).toStdString();
    return document.object();
}

// The playout program's side of the two links.
class PlayoutClient {
public:
    // Connects the audio link and sends its handshake (little-endian).
    PlayoutClient(const WSRecorder& recorder, uint32_t rate, uint32_t channels)
        : rate_(rate), channels_(channels), audio_(recorder.audioListenerPort()) {
        std::vector<uint8_t> hs;
        for (uint32_t v : {rate, channels, 32u}) {
            appendLE32(hs, v);
        }
        audio_.send(hs);
    }

    bool connected() const { return audio_.isConnected(); }

    // Sends mono samples on every channel, interleaved.
    bool sendMono(const std::vector<float>& mono) {
        std::vector<uint8_t> bytes;
        bytes.reserve(mono.size() * channels_ * 4);
        for (float s : mono) {
            for (uint32_t c = 0; c < channels_; ++c) {
                appendFloat(bytes, s, false);
            }
        }
        return audio_.send(bytes);
    }

    void close() { audio_.close(); }

private:
    uint32_t rate_;
    uint32_t channels_;
    LinkTestClient audio_;
};

inline std::vector<uint8_t> markerFrame(const std::string& json) {
    std::vector<uint8_t> out;
    appendLE32(out, uint32_t(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

inline std::string markerJson(const std::string& type, const std::string& clock,
                              const std::string& label, double duration = 0) {
    return R"({"type":")" + type + R"(","clock_time":")" + clock +
           R"(","wall_clock_iso8601":"2025-03-14T09:00:00.000Z","label":")" + label +
           R"(","duration_sec":)" + std::to_string(duration) + "}";
}
