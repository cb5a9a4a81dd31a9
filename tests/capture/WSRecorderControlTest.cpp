// The recorder's control: source modes, start and stop, the link handshake and disconnect,
// auto-resume, and the failures a start can meet.
#include "RecorderRig.h"
#include "archive/DayFiles.h"
#include "archive/MarkerLog.h"
#include "capture/QualityLevel.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <span>

namespace {

using Mode = WSRecorderSourceMode;

struct State {
    Mode mode = Mode::lineInput;
    bool recording = false;
    bool connected = false;
    bool armed = false;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << rawValue(s.mode) << (s.recording ? " recording" : " idle")
               << (s.connected ? " connected" : "") << (s.armed ? " armed" : "");
}

enum class Event { applyLine, applyLink, toggle, autoResume, handshake, disconnect };

struct Row {
    const char* name;
    State from;
    Event event;
    State to;
    const char* status; // the status line afterwards; nullptr: not checked
    bool alert = false;
};

class SourceModeTable : public ::testing::TestWithParam<Row> {
protected:
    State state() const {
        return State{rig.recorder->sourceMode(), rig.recorder->isRecording(),
                     rig.recorder->isBrightdeckConnected(), rig.recorder->isAutoResumeArmed()};
    }

    void handshake() {
        link = std::make_unique<PlayoutClient>(*rig.recorder, 44100, 2);
        ASSERT_TRUE(link->connected());
    }

    // Brings the recorder into `from` through the public operations only.
    void reach(const State& from) {
        rig.recorder->applySourceMode(from.mode);
        if (from.mode == Mode::lineInput) {
            if (from.recording) {
                ASSERT_TRUE(rig.recorder->toggleRecording());
            }
            return;
        }
        if (from.connected) {
            handshake();
            ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
        }
        if (from.recording) {
            ASSERT_TRUE(rig.recorder->toggleRecording());
        }
        if (from.armed) {
            rig.recorder->requestAutoResume();
        }
        ASSERT_EQ(state(), from);
    }

    RecorderRig rig;
    std::unique_ptr<PlayoutClient> link;
};

TEST_P(SourceModeTable, EventLeadsToItsState) {
    const Row& row = GetParam();
    reach(row.from);
    const size_t statusesBefore = rig.host.statuses.size();
    LogCapture log;
    switch (row.event) {
    case Event::applyLine:
        rig.recorder->applySourceMode(Mode::lineInput);
        break;
    case Event::applyLink:
        rig.recorder->applySourceMode(Mode::brightdeckTCP);
        break;
    case Event::toggle:
        rig.recorder->toggleRecording();
        break;
    case Event::autoResume:
        rig.recorder->requestAutoResume();
        break;
    case Event::handshake:
        handshake();
        break;
    case Event::disconnect:
        link->close();
        break;
    }
    if (row.event == Event::handshake || row.event == Event::disconnect) {
        // Reported on the link's queue, handled on the main thread.
        ASSERT_TRUE(waitUntil([&] { return rig.host.status() == QString(row.status); }))
            << "status: " << rig.host.status().toStdString();
    }
    EXPECT_EQ(state(), row.to);
    if (row.status) {
        EXPECT_EQ(rig.host.status().toStdString(), row.status);
    } else if (row.from == row.to && row.event == Event::autoResume) {
        EXPECT_EQ(rig.host.statuses.size(), statusesBefore);
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(rig.host.alerts.size(), row.alert ? 1u : 0u);
    if (row.alert) {
        EXPECT_EQ(rig.host.alerts[0].first, "Brightdeck not connected");
        EXPECT_EQ(rig.host.alerts[0].second.toStdString(),
                  "Recording can't start until Brightdeck's audio handshake completes. Make sure "
                  "Brightdeck is running with the Wavestow toggle on.");
    }
    EXPECT_EQ(rig.host.recordingFlag, row.to.recording);
}

const State lineIdle{Mode::lineInput, false, false, false};
const State lineRec{Mode::lineInput, true, false, false};
const State linkIdle{Mode::brightdeckTCP, false, false, false};
const State linkArmed{Mode::brightdeckTCP, false, false, true};
const State linkConnected{Mode::brightdeckTCP, false, true, false};
const State linkRecording{Mode::brightdeckTCP, true, true, false};
const State linkConnectedArmed{Mode::brightdeckTCP, false, true, true};

INSTANTIATE_TEST_SUITE_P(
    Recorder, SourceModeTable,
    ::testing::Values(Row{"LineToLink", lineIdle, Event::applyLink, linkIdle, nullptr},
                      Row{"LinkRecordingToLine", linkRecording, Event::applyLine, lineIdle,
                          "Source: Line Input (engine on demand)"},
                      Row{"ReapplyLinkDropsClient", linkConnected, Event::applyLink, linkIdle,
                          nullptr},
                      Row{"SwitchKeepsArmed",
                          linkArmed,
                          Event::applyLine,
                          {Mode::lineInput, false, false, true},
                          "Source: Line Input (engine on demand)"},
                      Row{"LineStart", lineIdle, Event::toggle, lineRec,
                          "Recording (line input) → Wavestow_2025-03-14.mp3"},
                      Row{"LineStop", lineRec, Event::toggle, lineIdle, ""},
                      Row{"LinkStartWithoutClientAlertsAndStaysArmed", linkArmed, Event::toggle,
                          linkArmed, "Auto-resume armed — waiting for Brightdeck…", true},
                      Row{"LinkStartWithoutClientOrAutoResumeOnlyAlerts", linkIdle, Event::toggle,
                          linkIdle, nullptr, true},
                      Row{"LinkStart", linkConnected, Event::toggle, linkRecording,
                          "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3"},
                      Row{"LinkStop", linkRecording, Event::toggle, linkConnected, ""},
                      Row{"LineAutoResume", lineIdle, Event::autoResume, lineRec,
                          "Recording (line input) → Wavestow_2025-03-14.mp3"},
                      Row{"LinkConnectedAutoResume", linkConnected, Event::autoResume,
                          linkRecording, "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3"},
                      Row{"LinkWaitingAutoResume", linkIdle, Event::autoResume, linkArmed,
                          "Auto-resume armed — waiting for Brightdeck…"},
                      Row{"AutoResumeWhileRecording", lineRec, Event::autoResume, lineRec, nullptr},
                      Row{"ArmedHandshakeStarts", linkArmed, Event::handshake, linkRecording,
                          "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3"},
                      Row{"HandshakeConnects", linkIdle, Event::handshake, linkConnected,
                          "Brightdeck connected (44100 Hz / 2 ch) — press Ctrl+R to record"},
                      Row{"NewClientWhileRecording", linkRecording, Event::handshake, linkRecording,
                          "Recording (Brightdeck TCP) — reconnected"},
                      Row{"DropWhileRecordingArms", linkRecording, Event::disconnect, linkArmed,
                          "Brightdeck dropped — recording will resume automatically on reconnect."},
                      Row{"DropWhileIdle", linkConnected, Event::disconnect, linkIdle,
                          "Brightdeck disconnected — listening for reconnect…"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- Beyond the table -------------------------------------------------------------------

class RecorderControl : public ::testing::Test {
protected:
    RecorderRig rig;
};

} // namespace

TEST_F(RecorderControl, NewRecorderIsIdleWithThePresetsQuality) {
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_EQ(rig.recorder->sourceMode(), WSRecorderSourceMode::lineInput);
    EXPECT_FALSE(rig.recorder->isBrightdeckConnected());
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    EXPECT_EQ(rig.recorder->activeSampleRate(), 22050);
    EXPECT_EQ(rig.recorder->activeBitrateKbps(), 24);
    EXPECT_EQ(rig.recorder->currentPeakBucketFrames(), 5512);
    EXPECT_FALSE(rig.recorder->lastRecordingURL());
    EXPECT_EQ(rig.recorder->currentRecordingDurationSec(), 0);
}

TEST_F(RecorderControl, LineRecordingArmsMidnightAndAStopKeepsTheLastFile) {
    LogCapture log;
    ASSERT_TRUE(rig.recorder->toggleRecording());
    EXPECT_TRUE(log.contains("Wavestow recorder: midnight rollover armed in 840m 1s"));
    EXPECT_TRUE(log.contains("Wavestow recorder: started (line input) → " +
                             rig.today().audio.toStdString()));
    EXPECT_TRUE(rig.recorder->isMidnightTimerArmed());
    EXPECT_EQ(rig.capture->starts, 1);
    ASSERT_TRUE(rig.capture->feed(rig.capture->buffer(std::vector<float>(48000, 0.5f))));
    EXPECT_GT(rig.recorder->currentRecordingDurationSec(), 0.9);
    EXPECT_GT(rig.host.inputDb.load(), -10.0f);
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_EQ(rig.capture->stops, 1);
    EXPECT_FALSE(rig.recorder->isMidnightTimerArmed());
    EXPECT_EQ(rig.clock.pendingTimers(), 0);
    EXPECT_EQ(rig.recorder->currentRecordingDurationSec(), 0);
    EXPECT_EQ(rig.recorder->lastRecordingURL(), rig.today().audio.toStdString());
    EXPECT_EQ(rig.host.inputDb.load(), -160.0f);
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + rig.today().audio.toStdString()));
    EXPECT_GT(QFileInfo(rig.today().audio).size(), 0);
    // The live waveform got its buckets on the main thread.
    EXPECT_TRUE(waitUntil([&] { return rig.host.peaks.size() >= 3; }));
    EXPECT_EQ(rig.host.lastBucketSec, 0.25);
}

// An input whose format cannot be converted or an encoder that cannot be set up will not
// change by waiting: the start fails, says why, and nothing is tried again. Like every start
// attempt it drops the day's waveform cache; no manifest is written for a day not recorded.
TEST(RecorderStartFailure, AStartThatWaitingCannotMendFailsAndSaysWhy) {
    struct Case {
        const char* name;
        bool inputUnconvertible;
        const char* status;
    };
    for (const Case& c :
         {Case{"input format", true,
               "Recording did not start — the input's audio format cannot be converted."},
          Case{"encoder", false,
               "Recording did not start — the MP3 encoder could not be set up for "
               "Wavestow_2025-03-14.mp3."}}) {
        SCOPED_TRACE(c.name);
        TestHome home;
        ManualClock clock(localSec(2025, 3, 14, 10, 0, 0));
        FakeRecorderHost host;
        auto capture = std::make_shared<FakeCaptureState>();
        WSRecorderOptions options = fakeInputRecorderOptions(clock, capture);
        options.makeEncoder = [](int, int, int) { return std::unique_ptr<LAMEEncoder>(); };
        if (c.inputUnconvertible) {
            capture->format = AudioFormat{0, 2, true};
        }
        WSRecorder recorder(options);
        recorder.setController(&host);
        const OutputURLs today = *makeOutputURLs(clock.nowSec());
        QFile(today.peaks).open(QIODevice::WriteOnly);
        EXPECT_FALSE(recorder.toggleRecording());
        EXPECT_EQ(host.status().toStdString(), c.status);
        EXPECT_FALSE(host.outages.back());
        EXPECT_FALSE(recorder.isStartUnderway());
        EXPECT_FALSE(host.recordingFlag);
        EXPECT_FALSE(capture->running);
        EXPECT_EQ(clock.pendingTimers(), 0);
        EXPECT_FALSE(QFileInfo::exists(today.peaks));
        EXPECT_FALSE(QFileInfo::exists(today.json));
        EXPECT_FALSE(recorder.lastRecordingURL());
    }
}

namespace {

// A start that fails for a reason that can pass, and what takes the reason away.
struct WaitCase {
    const char* name;
    std::function<void(RecorderRig&)> block;
    std::function<void(RecorderRig&)> unblock;
    const char* status;
    // Seconds after the start at which the line input is opened again (each second's try of
    // a day file opens nothing until the file can be made).
    std::vector<int> inputTriedAfter;
    // Log lines of the first try; "<day>" stands for the day MP3's path.
    std::vector<std::string> logged;
};

class RecorderWaitingStart : public ::testing::TestWithParam<WaitCase> {
protected:
    RecorderRig rig;
};

void blockDayFile(RecorderRig& rig) {
    QDir().mkpath(rig.today().audio); // a folder in the day file's place
}
void unblockDayFile(RecorderRig& rig) {
    QDir(rig.today().audio).removeRecursively();
}
void blockFolder(RecorderRig& rig) {
    const QString station = rig.home.file("station");
    QDir().mkpath(station);
    writeFile(station + "/Logs", "a file where the recordings folder goes");
    stationSettings().setValue(kStationFolderPathKey, station);
}
void unblockFolder(RecorderRig& rig) {
    QFile::remove(rig.home.file("station") + "/Logs");
}

} // namespace

// Auto-resume at launch before the sound server, the input device or the day file is ready:
// the recorder says what it waits for and tries again (the input with the 1, 2, 4, 5 s
// back-off, a day file every second without leaving an empty one behind) until the start
// works, then records by itself.
TEST_P(RecorderWaitingStart, FailedStartIsTriedAgainAndRecordsByItselfOnceItCan) {
    const WaitCase& c = GetParam();
    c.block(rig);
    const QString day = dayAudioPathAt(rig.clock.nowSec());
    const QString dayFile = day.chopped(QStringLiteral("mp3").size());
    const auto expand = [&](std::string text) {
        for (const auto& [name, value] :
             {std::pair{std::string("<day>"), day},
              std::pair{std::string("<folder>"), QFileInfo(day).path()}}) {
            if (const auto at = text.find(name); at != std::string::npos) {
                text.replace(at, name.size(), value.toStdString());
            }
        }
        return text;
    };
    const std::string status = expand(c.status);
    // Every start attempt drops the day's waveform cache (where there is a folder for one).
    QFile(dayFile + "peaks").open(QIODevice::WriteOnly);
    LogCapture log;
    rig.recorder->requestAutoResume();
    EXPECT_FALSE(QFileInfo::exists(dayFile + "peaks"));
    for (const std::string& line : c.logged) {
        EXPECT_TRUE(log.contains("Wavestow recorder: " + expand(line))) << line;
    }
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.recorder->isWaitingToRecord());
    EXPECT_FALSE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status().toStdString(), status);
    EXPECT_TRUE(rig.host.outages.back());
    EXPECT_FALSE(rig.recorder->isMidnightTimerArmed());

    std::vector<int> triedAfter;
    for (int second = 1; second <= 12; ++second) {
        const int starts = rig.capture->starts;
        rig.clock.advance(1.0);
        if (rig.capture->starts != starts) {
            triedAfter.push_back(second);
        }
        ASSERT_FALSE(rig.recorder->isRecording()) << "second " << second;
    }
    EXPECT_EQ(triedAfter, c.inputTriedAfter);
    EXPECT_EQ(rig.host.status().toStdString(), status); // said once, still there
    EXPECT_FALSE(QFileInfo(day).isFile()) << "no empty day file left while waiting";
    EXPECT_FALSE(QFileInfo::exists(dayFile + "json")) << "no day begun while waiting";

    // The try that works opens the input first: until it has, no day file is left by the try.
    c.unblock(rig);
    rig.capture->answerLater = true;
    for (int second = 0; second < 6 && !rig.capture->pendingStart; ++second) {
        rig.clock.advance(1.0);
    }
    ASSERT_TRUE(rig.capture->pendingStart);
    EXPECT_FALSE(QFileInfo::exists(day)) << "no empty day file left";
    EXPECT_EQ(rig.host.status().toStdString(), status);
    ASSERT_TRUE(rig.capture->answer());
    ASSERT_TRUE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.recorder->isWaitingToRecord());
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status(),
              "Recording (line input) → " + QFileInfo(rig.today().audio).fileName());
    EXPECT_FALSE(rig.host.outages.back());
    EXPECT_TRUE(rig.recorder->isMidnightTimerArmed());
    EXPECT_FALSE(rig.recorder->isLineInputRetryArmed());
    EXPECT_FALSE(rig.recorder->isDayFileRetryArmed());
    EXPECT_TRUE(log.contains("Wavestow recorder: started (line input) → " +
                             rig.today().audio.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, RecorderWaitingStart,
    ::testing::Values(
        WaitCase{
            "NoSoundServerYet",
            [](RecorderRig& r) { r.capture->startError = "no sound server (Connection refused)"; },
            [](RecorderRig& r) { r.capture->startError.clear(); },
            "Line input unavailable — no sound server (Connection refused); trying again…",
            {1, 3, 7, 12},
            {"line input unavailable — no sound server (Connection refused); next try in 1 s"}},
        WaitCase{"NoInputDeviceYet",
                 [](RecorderRig& r) { r.capture->format.reset(); },
                 [](RecorderRig& r) {
                     r.capture->format = AudioFormat{48000, 2, true};
                 },
                 "Line input unavailable — no audio input device; trying again…",
                 {1, 3, 7, 12},
                 {"line input unavailable — no audio input device; next try in 1 s"}},
        WaitCase{"DayFileCannotBeMade",
                 blockDayFile,
                 unblockDayFile,
                 "Wavestow_2025-03-14.mp3 could not be created (Is a directory). Still trying.",
                 {},
                 {"could not open MP3 file for write: Is a directory",
                  "day file cannot be created yet: Is a directory — <day>; trying again every "
                  "second"}},
        WaitCase{"RecordingsFolderCannotBeMade",
                 blockFolder,
                 unblockFolder,
                 "The recordings folder could not be created (Not a directory). Still trying — "
                 "<folder>",
                 {},
                 {"could not resolve output folder",
                  "recordings folder cannot be created yet: Not a directory — <folder>; trying "
                  "again every second"}}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// In the link mode a start without a link says so first, whatever the recordings folder's
// state: it neither waits for the folder nor turns into an armed auto-resume that would later
// record silence back to a moment when there was no link.
TEST_F(RecorderControl, ALinkStartWithoutALinkSaysSoEvenWhenTheFolderCannotBeMade) {
    blockFolder(rig);
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    EXPECT_FALSE(rig.recorder->toggleRecording());
    ASSERT_EQ(rig.host.alerts.size(), 1u);
    EXPECT_EQ(rig.host.alerts[0].first, "Brightdeck not connected");
    EXPECT_FALSE(rig.recorder->isStartUnderway());
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    EXPECT_EQ(rig.clock.pendingTimers(), 0);

    unblockFolder(rig);
    rig.clock.advance(3.0);
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    PlayoutClient link(*rig.recorder, 44100, 2);
    ASSERT_TRUE(waitUntil([&] {
        return rig.host.status() ==
               "Brightdeck connected (44100 Hz / 2 ch) — press Ctrl+R to record";
    })) << rig.host.status().toStdString();
    EXPECT_FALSE(rig.recorder->isRecording());
}

// The wait ends by hand (Ctrl+R or the Stop item), by a source change, or with the recorder
// (quitting); then nothing is tried any more and the waiting text goes.
TEST_F(RecorderControl, AWaitToRecordEndsByHandByASourceChangeAndAtQuit) {
    rig.capture->startError = "sound server not answering";
    LogCapture log;
    ASSERT_FALSE(rig.recorder->toggleRecording());
    ASSERT_TRUE(rig.recorder->isWaitingToRecord());
    EXPECT_FALSE(rig.recorder->toggleRecording()); // Ctrl+R again: given up
    EXPECT_FALSE(rig.recorder->isWaitingToRecord());
    EXPECT_EQ(rig.host.status(), "");
    EXPECT_TRUE(log.contains("Wavestow recorder: start given up (line input)"));
    EXPECT_EQ(rig.clock.pendingTimers(), 0);

    // Given up while a try of the wait is opening the input, by hand or by a source change:
    // what it waited for is no longer said, and its outcome never counts.
    rig.capture->answerLater = true;
    const auto tryOpening = [&] {
        rig.recorder->requestAutoResume();
        rig.capture->answer();
        ASSERT_TRUE(rig.recorder->isWaitingToRecord());
        rig.clock.advance(1.0);
        ASSERT_TRUE(rig.capture->pendingStart);
        ASSERT_EQ(rig.host.status().toStdString(),
                  "Line input unavailable — sound server not answering; trying again…");
    };
    tryOpening();
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_FALSE(rig.recorder->isStartUnderway());
    EXPECT_EQ(rig.host.status().toStdString(), "");
    EXPECT_FALSE(rig.host.outages.back());
    EXPECT_FALSE(rig.capture->pendingStart);

    tryOpening();
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    EXPECT_FALSE(rig.recorder->isStartUnderway());
    EXPECT_FALSE(rig.host.outages.back());
    EXPECT_FALSE(rig.capture->pendingStart);
    rig.clock.advance(30.0);
    EXPECT_FALSE(rig.recorder->isRecording());

    // The recorder goes while it waits (the application quits): nothing is left running.
    rig.recorder->applySourceMode(WSRecorderSourceMode::lineInput);
    rig.capture->answerLater = false;
    rig.recorder->requestAutoResume();
    ASSERT_TRUE(rig.recorder->isWaitingToRecord());
    rig.recorder.reset();
    EXPECT_EQ(rig.clock.pendingTimers(), 0);
    EXPECT_FALSE(rig.capture->running);
}

// In the link mode a start whose day file cannot be made waits with the link's converter: a
// new handshake meanwhile neither ends the wait nor says "press Ctrl+R", and a link that drops
// leaves auto-resume armed, so its return starts again.
TEST_F(RecorderControl, LinkStartWaitingForItsDayFileOutlastsHandshakesAndADropArmsAutoResume) {
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    blockDayFile(rig);
    auto link = std::make_unique<PlayoutClient>(*rig.recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
    EXPECT_FALSE(rig.recorder->toggleRecording());
    const std::string waiting =
        "Wavestow_2025-03-14.mp3 could not be created (Is a directory). Still trying.";
    ASSERT_EQ(rig.host.status().toStdString(), waiting);
    EXPECT_TRUE(rig.host.alerts.empty());

    LogCapture log;
    auto second = std::make_unique<PlayoutClient>(*rig.recorder, 44100, 1); // replaces the first
    ASSERT_TRUE(waitUntil([&] {
        return log.containsPrefix("Wavestow audio server: handshake OK — 44100.0 Hz, 1 ch");
    }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(); // the handshake's report reaches the recorder
    }
    EXPECT_TRUE(rig.recorder->isWaitingToRecord());
    EXPECT_EQ(rig.host.status().toStdString(), waiting);
    EXPECT_TRUE(rig.host.alerts.empty());

    second->close();
    link.reset();
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder->isBrightdeckConnected(); }));
    EXPECT_FALSE(rig.recorder->isWaitingToRecord());
    EXPECT_TRUE(rig.recorder->isAutoResumeArmed());
    EXPECT_EQ(rig.host.status(), "Auto-resume armed — waiting for Brightdeck…");
    EXPECT_FALSE(rig.recorder->isDayFileRetryArmed());

    unblockDayFile(rig);
    PlayoutClient again(*rig.recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isRecording(); }));
    EXPECT_EQ(rig.host.status(), "Recording (Brightdeck TCP) → Wavestow_2025-03-14.mp3");
}

TEST_F(RecorderControl, LinkStopKeepsTheConverterAndADropArmsAutoResume) {
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    EXPECT_TRUE(
        rig.host.status().startsWith(QString("Listening for Brightdeck (audio :%1, markers :%2)")
                                         .arg(rig.recorder->audioListenerPort())
                                         .arg(rig.recorder->markerListenerPort())));
    PlayoutClient link(*rig.recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    ASSERT_FALSE(rig.recorder->toggleRecording());
    ASSERT_TRUE(rig.recorder->toggleRecording()); // no new handshake needed
    link.close();
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder->isRecording(); }));
    EXPECT_TRUE(rig.recorder->isAutoResumeArmed());
    // A manual start with no client only alerts: the drop's auto-resume stays armed.
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_EQ(rig.host.alerts.size(), 1u);
    EXPECT_TRUE(rig.recorder->isAutoResumeArmed());
    PlayoutClient again(*rig.recorder, 48000, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isRecording(); }));
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    EXPECT_EQ(rig.host.status(),
              "Recording (Brightdeck TCP) → " + QFileInfo(rig.today().audio).fileName());
}

// Start Recording pressed while auto-resume waits for the playout program: the alert says
// it is not there, and auto-resume keeps waiting (said again on the status line), so its
// handshake still starts the recording. Only a manual stop disarms.
TEST_F(RecorderControl, FailedManualStartLeavesAutoResumeWaiting) {
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    rig.recorder->requestAutoResume();
    ASSERT_TRUE(rig.recorder->isAutoResumeArmed());
    for (int press = 1; press <= 2; ++press) {
        rig.host.statuses.clear();
        EXPECT_FALSE(rig.recorder->toggleRecording());
        EXPECT_EQ(rig.host.alerts.size(), size_t(press));
        EXPECT_TRUE(rig.recorder->isAutoResumeArmed()) << "press " << press;
        ASSERT_FALSE(rig.host.statuses.empty()) << "press " << press;
        EXPECT_EQ(rig.host.status(), "Auto-resume armed — waiting for Brightdeck…");
    }

    PlayoutClient link(*rig.recorder, 44100, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isRecording(); }));
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());

    // Stopped by hand, then the link drops: nothing is armed, nothing restarts.
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    link.close();
    ASSERT_TRUE(waitUntil([&] { return !rig.recorder->isBrightdeckConnected(); }));
    EXPECT_FALSE(rig.recorder->isAutoResumeArmed());
    PlayoutClient again(*rig.recorder, 44100, 2);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
    EXPECT_FALSE(rig.recorder->isRecording());
}

TEST_F(RecorderControl, ToggleWithAnotherSourceStopsSwitchesAndStarts) {
    rig.recorder->applySourceMode(WSRecorderSourceMode::brightdeckTCP);
    PlayoutClient link(*rig.recorder, 48000, 1);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder->isBrightdeckConnected(); }));
    ASSERT_TRUE(rig.recorder->toggleRecording());
    LogCapture log;
    EXPECT_TRUE(rig.recorder->toggle(WSRecorderSourceMode::lineInput));
    EXPECT_EQ(rig.recorder->sourceMode(), WSRecorderSourceMode::lineInput);
    EXPECT_EQ(rig.recorder->audioListenerPort(), 0);
    EXPECT_TRUE(log.contains("Wavestow recorder: started (line input) → " +
                             rig.today().audio.toStdString()));
}

// The line input opens off the GUI thread: a start returns before it has, records once its
// opening reports back (the manifest names the device that opening found), and a toggle
// meanwhile gives the start up. A retry reports back the same way and says why it failed.
TEST_F(RecorderControl, LineInputStartsReportBackLaterAndAToggleMeanwhileGivesThemUp) {
    rig.capture->answerLater = true;
    rig.capture->deviceName = "Desk Line In";
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.host.recordingFlag);
    EXPECT_FALSE(QFileInfo::exists(rig.today().audio));
    EXPECT_FALSE(rig.recorder->toggleRecording()); // given up: its outcome never comes
    EXPECT_FALSE(rig.capture->answer());
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(QFileInfo::exists(rig.today().audio));

    EXPECT_FALSE(rig.recorder->toggleRecording());
    rig.recorder->requestAutoResume(); // a start already under way is not started twice
    EXPECT_EQ(rig.capture->starts, 2);
    ASSERT_TRUE(rig.capture->answer());
    ASSERT_TRUE(rig.recorder->isRecording());
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.status(),
              "Recording (line input) → " + QFileInfo(rig.today().audio).fileName());
    QFile manifest(rig.today().json);
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(manifest.readAll().contains("Desk Line In"));

    LogCapture log;
    ASSERT_TRUE(rig.capture->fail("the sound server ended the line input's stream"));
    ASSERT_TRUE(waitUntil([&] { return rig.host.status() == "Line input lost — retrying…"; }));
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.capture->starts, 3);
    rig.clock.advance(10.0); // no second try while the first has not reported back
    EXPECT_EQ(rig.capture->starts, 3);
    rig.capture->startError = "sound server not answering";
    ASSERT_TRUE(rig.capture->answer());
    EXPECT_TRUE(log.contains("Wavestow recorder: line input still unavailable — sound server not "
                             "answering; next try in 2 s"));
    EXPECT_EQ(rig.host.status(), "Line input lost — retrying…");
    rig.capture->startError.clear();
    rig.clock.advance(2.0);
    EXPECT_EQ(rig.capture->starts, 4);
    // Stopped while the retry opens: its outcome never comes, the day file is closed.
    EXPECT_FALSE(rig.recorder->toggleRecording());
    EXPECT_FALSE(rig.capture->answer());
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.recorder->isLineInputRetryArmed());
    EXPECT_TRUE(log.contains("Wavestow recorder: stopped → " + rig.today().audio.toStdString()));
}

// A line input that goes away while recording is said in the log and on the status line and
// reopened with a delay that doubles from 1 s to 5 s; once it works the user is told and
// its audio reaches the same day file.
TEST_F(RecorderControl, LostLineInputIsSaidAndReopenedWithBackOff) {
    const double started = rig.clock.nowSec();
    ASSERT_TRUE(rig.recorder->toggleRecording());
    ASSERT_TRUE(rig.capture->feed(rig.capture->buffer(std::vector<float>(4800, 0.25f))));
    LogCapture log;
    ASSERT_TRUE(rig.capture->fail("reading the audio input device failed"));
    ASSERT_TRUE(waitUntil([&] { return rig.host.status() == "Line input lost — retrying…"; }));
    EXPECT_TRUE(log.contains(
        "Wavestow recorder: line input lost — reading the audio input device failed; retrying"));
    EXPECT_TRUE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.capture->running);
    EXPECT_TRUE(rig.recorder->isLineInputRetryArmed());

    // The device stays away: tries after 1, 2, 4, 5 and 5 more seconds, never waiting longer.
    rig.capture->startError = "no audio input device";
    const int startsBefore = rig.capture->starts;
    std::vector<int> triedAfter;
    for (int second = 1; second <= 32; ++second) {
        const int starts = rig.capture->starts;
        rig.clock.advance(1.0);
        if (rig.capture->starts != starts) {
            triedAfter.push_back(second);
        }
    }
    EXPECT_EQ(triedAfter, (std::vector<int>{1, 3, 7, 12, 17, 22, 27, 32}));
    EXPECT_EQ(rig.capture->starts - startsBefore, 8);
    // The tries say why they fail when the cause changes, not at each try.
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("line input still unavailable") !=
                                       std::string::npos;
                            }),
              1);
    EXPECT_TRUE(log.contains("Wavestow recorder: line input still unavailable — no audio input "
                             "device; next try in 2 s"));

    // The device is back, in another format than before.
    rig.capture->startError.clear();
    rig.capture->format = AudioFormat{44100, 1, true};
    rig.clock.advance(5.0);
    ASSERT_TRUE(rig.capture->running);
    EXPECT_FALSE(rig.recorder->isLineInputRetryArmed());
    EXPECT_EQ(rig.host.status(), "Line input back — recording (line input) → " +
                                     QFileInfo(rig.today().audio).fileName());
    // A second of a 1 kHz tone from the input that came back, ending now.
    const double back = rig.clock.nowSec() - started;
    ASSERT_TRUE(
        rig.capture->feed(rig.capture->buffer(fixtures::makeTone(44100, 1.0, 1000.0, 0.5f))));
    // The time the input was away goes in as silence first, off the capture thread.
    EXPECT_TRUE(
        waitUntil([&] { return rig.recorder->currentRecordingDurationSec() > back - 0.1; }));

    // A failure report of a source that was since stopped changes nothing.
    const auto stale = rig.capture->failureHandler;
    rig.recorder->toggleRecording();
    stale("late report");
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.recorder->isLineInputRetryArmed());
    EXPECT_FALSE(rig.recorder->isRecording());

    // In the file: silence for the time away, then the tone at its own time of day.
    double rate = 0;
    const auto audio = fixtures::decodeFile(rig.today().audio.toStdString(), &rate);
    ASSERT_GT(rate, 0);
    const auto span = [&](double from, double to) {
        const auto a = std::min(audio.size(), size_t(from * rate));
        const auto b = std::min(audio.size(), size_t(to * rate));
        return std::span<const float>(audio.data() + a, b - a);
    };
    EXPECT_NEAR(double(audio.size()) / rate, back, 0.2);
    EXPECT_LT(fixtures::rms(span(1.0, back - 1.2)), 0.01);
    const auto tone = span(back - 0.85, back - 0.15);
    ASSERT_GT(tone.size(), size_t(rate / 2));
    EXPECT_NEAR(fixtures::rms(tone), 0.5 / std::sqrt(2.0), 0.05);
    int crossings = 0;
    for (size_t k = 1; k < tone.size(); ++k) {
        crossings += (tone[k - 1] < 0) != (tone[k] < 0) ? 1 : 0;
    }
    EXPECT_NEAR(crossings / 2.0 / (double(tone.size()) / rate), 1000.0, 50.0);
}

// An input that stays away for hours (an audio interface unplugged) is logged when it goes,
// when its cause changes and as a reminder every ten minutes with how long it has lasted, not
// at each try; its return is one line with how long it was away. The same for a start that
// waits for the input and for an input lost while recording.
TEST(RecorderLineInputOutage, IsLoggedWhenItBeginsChangesCauseEveryTenMinutesAndWhenItEnds) {
    struct Case {
        const char* name;
        bool whileRecording;
        std::vector<std::string> firstLines; // after the input went and its first retry
        const char* back;                    // the line that says it is back
    };
    const Case cases[] = {
        {"a start waiting for the input",
         false,
         {"line input unavailable — sound server not answering; next try in 1 s",
          "line input still unavailable — no audio input device; next try in 2 s"},
         "line input opened (48000.0 Hz, 2 ch, float32, interleaved) after 25m 2s away"},
        {"an input lost while recording",
         true,
         {"line input lost — sound server not answering; retrying",
          "line input still unavailable — no audio input device; next try in 2 s"},
         "line input reopened (48000.0 Hz, 2 ch, float32, interleaved) after 25m 2s away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderRig rig;
        LogCapture log;
        if (c.whileRecording) {
            ASSERT_TRUE(rig.recorder->toggleRecording());
            ASSERT_TRUE(rig.capture->fail("sound server not answering"));
            ASSERT_TRUE(waitUntil([&] { return rig.recorder->isLineInputRetryArmed(); }));
        } else {
            rig.capture->startError = "sound server not answering";
            rig.recorder->requestAutoResume();
            ASSERT_TRUE(rig.recorder->isWaitingToRecord());
        }
        rig.capture->startError = "no audio input device";
        rig.clock.advance(1.0); // the first retry fails for another cause
        const auto said = [&] {
            std::vector<std::string> lines;
            for (const std::string& line : log.lines()) {
                const std::string prefix = "Wavestow recorder: line input";
                if (line.rfind(prefix, 0) == 0) {
                    lines.push_back(line.substr(prefix.size() - 10));
                }
            }
            return lines;
        };
        EXPECT_EQ(said(), c.firstLines);

        for (int second = 0; second < 25 * 60; ++second) {
            rig.clock.advance(1.0); // a try every 5 s: 300 of them
        }
        std::vector<std::string> expected = c.firstLines;
        for (const char* after : {"10m 2s", "20m 2s"}) {
            expected.push_back(std::string("line input still unavailable after ") + after +
                               " — no audio input device; next try in 5 s");
        }
        EXPECT_EQ(said(), expected);

        rig.capture->startError.clear();
        rig.clock.advance(5.0);
        ASSERT_TRUE(rig.capture->running);
        expected.push_back(c.back);
        EXPECT_EQ(said(), expected);
    }
}
