// The application as a station runs it: started offscreen on a private home in the
// Brightdeck mode with auto-resume on, it records a playout client's stream into the day's
// files; a second launch ends the first, which stops recording on its way out so that the
// day file decodes to its last second.
#include "AppRun.h"

#include "archive/Constants.h"
#include "platform/AudioFile.h"
#include "platform/Settings.h"
#include "support/LinkTestClient.h"
#include "support/TestHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr uint16_t kAudioPort = 9171;
constexpr uint16_t kMarkerPort = 9172;

bool portIsFree(uint16_t port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// A client of a link once the application listens on its port (both start at launch, each
// on its own queue); none when it never does.
std::unique_ptr<LinkTestClient> connectWhenListening(uint16_t port) {
    std::unique_ptr<LinkTestClient> client;
    waitUntil(
        [&] {
            client = std::make_unique<LinkTestClient>(port);
            return client->isConnected();
        },
        30000);
    return client->isConnected() ? std::move(client) : nullptr;
}

// Seconds of audio a file decodes to, read to its end; negative when a read fails.
double decodedSeconds(const QString& path) {
    auto file = AudioFile::open(path.toStdString());
    if (!file) {
        return -1;
    }
    std::vector<float> buffer(4096 * size_t(file->channels()));
    int64_t total = 0;
    for (int64_t got; (got = file->read(buffer.data(), 4096)) != 0; total += got) {
        if (got < 0) {
            return -1;
        }
    }
    return total == file->lengthFrames() ? double(total) / file->sampleRate() : -1;
}

std::vector<uint8_t> handshake(uint32_t rate, uint32_t channels) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : {rate, channels, 32u}) {
        appendLE32(bytes, v);
    }
    return bytes;
}

std::vector<uint8_t> tone(double seconds, uint32_t rate) {
    std::vector<uint8_t> bytes;
    const auto frames = size_t(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        appendFloat(bytes, float(0.3 * std::sin(2 * M_PI * 440.0 * double(i) / rate)), false);
    }
    return bytes;
}

std::vector<uint8_t> markerFrame(const std::string& json) {
    std::vector<uint8_t> bytes;
    appendLE32(bytes, uint32_t(json.size()));
    const auto body = bytesOf(json);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

} // namespace

TEST(AppRecording, RecordsThePlayoutStreamAndStopsCleanlyWhenTheNextLaunchWins) {
    ASSERT_TRUE(portIsFree(kAudioPort) && portIsFree(kMarkerPort))
        << "ports 9171 and 9172 must be free for this test, but something listens on them "
           "(a running Wavestow?); stop it and run the test again";
    TestHome home;
    const QString station = home.home() + "/Kelvarin/Station";
    const QString recordings = station + "/Logs/Audio";
    ASSERT_TRUE(QDir().mkpath(station));
    {
        QSettings settings = appSettings();
        settings.setValue(kSourceModeKey, "brightdeck_tcp");
        settings.setValue(kAutoResumeOnLaunchKey, true);
    }

    auto first = std::make_unique<AppRun>(home.path(), false);
    ASSERT_TRUE(first->start());
    std::unique_ptr<LinkTestClient> audio = connectWhenListening(kAudioPort);
    ASSERT_TRUE(audio) << testing::PrintToString(first->lines());
    std::unique_ptr<LinkTestClient> markers = connectWhenListening(kMarkerPort);
    ASSERT_TRUE(markers) << testing::PrintToString(first->lines());

    // Auto-resume starts at the handshake; what is streamed from then on, and a marker,
    // reach the day's files.
    ASSERT_TRUE(audio->send(handshake(44100, 1)));
    ASSERT_TRUE(first->waitForLine("Wavestow recorder: started (Brightdeck TCP) \u2192 "))
        << testing::PrintToString(first->lines());
    constexpr double kStreamSec = 3.0;
    ASSERT_TRUE(audio->send(tone(kStreamSec, 44100)));
    ASSERT_TRUE(markers->send(
        markerFrame(R"({"type":"break","clock_time":"10:00:00",)"
                    R"("wall_clock_iso8601":"2026-05-08T10:00:00.000Z","label":"Spot block"})")));
    QString dayFile;
    ASSERT_TRUE(waitUntil([&] {
        const auto found =
            QDir(recordings).entryInfoList({"Wavestow_*.mp3"}, QDir::Files, QDir::Name);
        dayFile = found.isEmpty() ? QString() : found.last().filePath();
        return !found.isEmpty() && found.last().size() > 6000; // most of 3 s at 24 kbps
    })) << testing::PrintToString(first->lines());
    ASSERT_TRUE(waitUntil([&] {
        QFile log(QFileInfo(dayFile).path() + "/" + QFileInfo(dayFile).completeBaseName() + ".csv");
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("break,Spot block");
    }));

    // The newest launch wins: the first is asked to terminate, stops recording and quits the
    // ordinary way, before the second would have to kill it.
    AppRun second(home.path(), false);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(first->process().waitForFinished(15000)) << "the first instance kept running";
    EXPECT_EQ(first->process().exitStatus(), QProcess::NormalExit)
        << testing::PrintToString(first->lines());
    EXPECT_EQ(first->process().exitCode(), 0);
    EXPECT_GE(first->find("Wavestow recorder: stopped \u2192 " + dayFile.toStdString()), 0)
        << testing::PrintToString(first->lines());
    // Every second streamed decodes: the encoder's last frames reached the file.
    EXPECT_GE(decodedSeconds(dayFile), kStreamSec);

    // The second instance took over the links.
    ASSERT_TRUE(second.waitForLine("Wavestow recorder: applySourceMode(brightdeck_tcp)"));
    EXPECT_EQ(second.process().state(), QProcess::Running);
    second.process().terminate();
    EXPECT_TRUE(second.process().waitForFinished(10000));
}
