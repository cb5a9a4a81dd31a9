// The whole road over the real link servers on loopback: a playout client of our own
// connects, the recording resumes by itself, a tone and markers arrive, the link drops, and
// after a pause it comes back and the recording goes on in the same day file.
#include "RecorderRig.h"
#include "archive/MarkerLog.h"
#include "platform/IsoTime.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

std::vector<float> tone(double seconds, double hz) {
    return fixtures::makeTone(48000, seconds, hz, 0.5f);
}

// Sends mono audio in 0.1-second pieces, a marker before the pieces its list names.
void play(PlayoutClient& audio, LinkTestClient& markers, const std::vector<float>& mono,
          const std::vector<std::pair<size_t, std::string>>& markerAtPiece) {
    const size_t piece = 4800;
    for (size_t i = 0, n = 0; i < mono.size(); i += piece, ++n) {
        for (const auto& [at, json] : markerAtPiece) {
            if (at == n) {
                ASSERT_TRUE(markers.send(markerFrame(json)));
            }
        }
        const size_t len = std::min(piece, mono.size() - i);
        ASSERT_TRUE(audio.sendMono(
            std::vector<float>(mono.begin() + ptrdiff_t(i), mono.begin() + ptrdiff_t(i + len))));
    }
}

double rmsBetween(const std::vector<float>& samples, double rate, double from, double to) {
    const auto a = size_t(from * rate);
    const auto b = std::min(samples.size(), size_t(to * rate));
    return fixtures::rms(std::span<const float>(samples.data() + a, b - a));
}

// First sample at or after `from` seconds louder than the threshold, in seconds.
double onsetAfter(const std::vector<float>& samples, double rate, double from) {
    for (size_t i = size_t(from * rate); i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.1f) {
            return double(i) / rate;
        }
    }
    return -1;
}

} // namespace

TEST(RecorderEndToEnd, LinkRecordingSurvivesADropAndLandsOnTheWallClock) {
    const double start = localSec(2025, 3, 14, 10, 0, 0);
    RecorderRig rig(start);
    WSRecorder& recorder = *rig.recorder;
    recorder.applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    recorder.requestAutoResume();
    EXPECT_EQ(rig.host.status(), "Auto-resume armed — waiting for Brightdeck…");
    LinkTestClient markers(recorder.markerListenerPort());
    ASSERT_TRUE(markers.isConnected());

    // First connection: the handshake starts the recording by itself.
    auto link = std::make_unique<PlayoutClient>(recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.isRecording(); }));
    const OutputURLs day = rig.today();
    EXPECT_EQ(rig.host.status().toStdString(),
              "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3");
    play(*link, markers, tone(10.0, 440),
         {{0, markerJson("hour", "10:00:00", "Top")},
          {20, markerJson("break", "10:00:02", "Spots, Promos", 90)},
          {40, markerJson("hour", "10:00:00", "Top", 5)}, // repeat: other duration
          {60, markerJson("vt_start", "10:00:06", "Voice")},
          {80, markerJson("break", "10:00:02", "Spots, Promos", 90)}}); // repeat
    ASSERT_TRUE(waitUntil([&] { return recorder.currentRecordingDurationSec() > 9.95; }));
    link->close();
    ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(rig.host.status().toStdString(),
              "Brightdeck dropped — recording will resume automatically on reconnect.");
    EXPECT_TRUE(recorder.isAutoResumeArmed());

    // The playout program is away for five seconds after its ten seconds of audio.
    rig.clock.advance(15.0);
    link = std::make_unique<PlayoutClient>(recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.isRecording(); }));
    play(*link, markers, tone(3.0, 880),
         {{0, markerJson("vt_start", "10:00:06", "Voice")}, // repeat
          {10, markerJson("mic_start", "10:00:16", "Live")}});
    ASSERT_TRUE(waitUntil([&] { return recorder.currentRecordingDurationSec() > 17.95; }));
    ASSERT_TRUE(waitUntil([&] { return countMarkerLines(day.csv) == 4; }));
    link->close();
    ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));

    // The audio: ten seconds of tone, silence up to 15 s, then the second tone at its time.
    double rate = 0;
    const auto audio = fixtures::decodeFile(day.audio.toStdString(), &rate);
    ASSERT_EQ(rate, 16000);
    const double frame = 576 / rate;
    EXPECT_NEAR(double(audio.size()) / rate, 18.0, 4 * frame);
    EXPECT_NEAR(rmsBetween(audio, rate, 0.5, 9.5), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_LT(rmsBetween(audio, rate, 10.3, 14.8), 1e-3);
    EXPECT_NEAR(rmsBetween(audio, rate, 15.3, 17.7), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(onsetAfter(audio, rate, 0), 0.0, 2 * frame);
    EXPECT_NEAR(onsetAfter(audio, rate, 12.0), 15.0, 3 * frame);

    // The manifest of the first opening, every key.
    const QJsonObject m = manifestAt(day.json);
    EXPECT_EQ(m.size(), 10);
    EXPECT_EQ(m["version"].toInt(), 1);
    EXPECT_EQ(m["source_mode"].toString(), "brightdeck_tcp");
    EXPECT_EQ(m["started_at_iso8601"].toString().toStdString(), formatIso8601UtcMillis(start));
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 36000.0);
    EXPECT_EQ(m["sample_rate"].toInt(), 22050);
    EXPECT_EQ(m["channels"].toInt(), 1);
    EXPECT_EQ(m["bitrate_kbps"].toInt(), 24);
    EXPECT_EQ(m["device_name"].toString(), "Brightdeck TCP @ 22050Hz/1ch");
    EXPECT_EQ(m["recorded_by"].toString(), "Wavestow 0.1.128");
    EXPECT_EQ(m["notes"].toString(), "MP3 (libmp3lame), CBR 24 kbps");

    // Each distinct marker once, in order of arrival.
    EXPECT_EQ(readFile(day.csv).toStdString(), "timestamp,event,label,duration\n"
                                               "10:00:00,hour,Top,0\n"
                                               "10:00:02,break,\"Spots, Promos\",90\n"
                                               "10:00:06,vt_start,Voice,0\n"
                                               "10:00:16,mic_start,Live,0\n");
}

// Auto-resume in the link mode while the day file cannot be made (a full disk without a free
// inode, here a folder in its place): the recorder waits, the markers meanwhile reach the log,
// and once the file can be made it records by itself; the day starts at the start that
// failed, and the time until the file opened is silence in it.
TEST(RecorderEndToEnd, LinkStartWaitsForItsDayFileAndRecordsByItselfWithTheWaitAsSilence) {
    const double start = localSec(2025, 3, 14, 10, 0, 0);
    RecorderRig rig(start);
    WSRecorder& recorder = *rig.recorder;
    const OutputURLs day = rig.today();
    ASSERT_TRUE(QDir().mkpath(day.audio));
    recorder.applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    recorder.requestAutoResume();
    LinkTestClient markers(recorder.markerListenerPort());
    ASSERT_TRUE(markers.isConnected());
    PlayoutClient link(recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return recorder.isWaitingToRecord(); }));
    EXPECT_EQ(rig.host.status().toStdString(),
              "Wavestow_2025-03-14.mp3 could not be created (Is a directory). Still trying.");

    // Four seconds of audio and markers while the file cannot be made.
    for (int second = 0; second < 4; ++second) {
        play(link, markers, tone(1.0, 440),
             {{0, markerJson("hour", "10:00:0" + std::to_string(second), "Waiting")}});
        rig.clock.advance(1.0);
    }
    ASSERT_TRUE(waitUntil([&] { return countMarkerLines(day.csv) == 4; }));
    EXPECT_FALSE(recorder.isRecording());
    // The link's audio of the wait is all taken (and goes nowhere) before the file can be
    // made: the tone is metered, then a bit of silence sent after it is metered as such.
    ASSERT_TRUE(waitUntil([&] { return rig.host.inputDb.load() > -20.0f; }));
    play(link, markers, std::vector<float>(3 * 4800, 0.0f), {});
    ASSERT_TRUE(waitUntil([&] { return rig.host.inputDb.load() < -100.0f; }));

    ASSERT_TRUE(QDir(day.audio).removeRecursively());
    rig.clock.advance(1.0); // the next try opens it
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_EQ(rig.host.status().toStdString(),
              "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3");
    play(link, markers, tone(2.0, 880), {{0, markerJson("mic_start", "10:00:05", "Live")}});
    ASSERT_TRUE(waitUntil([&] { return recorder.currentRecordingDurationSec() > 6.95; }));
    ASSERT_TRUE(waitUntil([&] { return countMarkerLines(day.csv) == 5; }));
    ASSERT_FALSE(recorder.toggleRecording());

    const QJsonObject m = manifestAt(day.json);
    EXPECT_EQ(m["started_at_iso8601"].toString().toStdString(), formatIso8601UtcMillis(start));
    EXPECT_EQ(m["start_offset_sec"].toDouble(), 36000.0);

    // Silence for the five seconds the file could not be made, then the link's audio.
    double rate = 0;
    const auto audio = fixtures::decodeFile(day.audio.toStdString(), &rate);
    ASSERT_GT(rate, 0);
    const double frame = 576 / rate;
    EXPECT_NEAR(double(audio.size()) / rate, 7.0, 4 * frame);
    EXPECT_LT(rmsBetween(audio, rate, 0.0, 4.8), 1e-3);
    EXPECT_NEAR(onsetAfter(audio, rate, 0), 5.0, 3 * frame);
    EXPECT_NEAR(rmsBetween(audio, rate, 5.3, 6.7), 0.5 / std::sqrt(2.0), 0.03);

    EXPECT_EQ(readFile(day.csv).toStdString(), "timestamp,event,label,duration\n"
                                               "10:00:00,hour,Waiting,0\n"
                                               "10:00:01,hour,Waiting,0\n"
                                               "10:00:02,hour,Waiting,0\n"
                                               "10:00:03,hour,Waiting,0\n"
                                               "10:00:05,mic_start,Live,0\n");
}
