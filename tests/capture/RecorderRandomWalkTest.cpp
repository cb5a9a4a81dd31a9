// Seeded random walks of the recorder's events through the real recorder: starts and stops,
// the clock (across midnight for some walks), audio, the line input and the sound server, day
// files and the recordings folder blocked and freed, a full disk, the playout link, source
// changes. After every step the status line must say only what the operator can trust.
#include "RecorderRig.h"
#include "archive/DayFiles.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mode = WSRecorderSourceMode;

enum class Walk { lineInput, links, mixed };

const char* walkName(Walk walk) {
    switch (walk) {
    case Walk::lineInput:
        return "line input";
    case Walk::links:
        return "links";
    case Walk::mixed:
        return "mixed";
    }
    return "";
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One walk: a recorder in a station folder of its own, reached through a link the walk can
// point at a folder where the recordings folder cannot be made.
class RecorderWalk {
public:
    RecorderWalk(uint32_t seed, Walk walk, bool overMidnight)
        : seed_(seed), random_(seed), walk_(walk),
          rig_(overMidnight ? localSec(2025, 3, 14, 23, 59, 45) : localSec(2025, 3, 14, 10, 0, 0)),
          station_(rig_.home.file("station")), stationLink_(rig_.home.file("station-link")) {
        QDir().mkpath(station_);
        const QString blocked = rig_.home.file("blocked");
        QDir().mkpath(blocked);
        QFile logs(blocked + "/Logs"); // a plain file where the recordings folder goes
        logs.open(QIODevice::WriteOnly);
        pointStationAt(station_);
        stationSettings().setValue(kStationFolderPathKey, stationLink_);
        if (walk == Walk::links) {
            rig_.recorder->applySourceMode(Mode::brightdeckTCP);
        }
        note("begin");
    }

    // Takes one random step and checks what the line says afterwards; false on the first
    // broken promise (why() says which).
    bool step() {
        switch (pickEvent()) {
        case Event::toggle:
            event("toggle", [&] { rig_.recorder->toggleRecording(); });
            break;
        case Event::autoResume:
            event("auto-resume", [&] { rig_.recorder->requestAutoResume(); });
            break;
        case Event::clock: {
            const double seconds = std::array{0.5, 1.0, 1.0, 2.0, 4.0, 13.0}[choose(6)];
            event("clock +" + formatShortest(seconds) + " s", [&] { rig_.clock.advance(seconds); });
            break;
        }
        case Event::audio:
            audio();
            break;
        case Event::inputFails:
            event("line input fails",
                  [&] { rig_.capture->fail("the sound server ended the line input's stream"); });
            break;
        case Event::soundServerGone:
            event("sound server gone", [&] {
                rig_.capture->startError = "no sound server (Connection refused)";
                rig_.capture->fail("the connection to the sound server failed");
            });
            break;
        case Event::soundServerBack:
            event("sound server back", [&] { rig_.capture->startError.clear(); });
            break;
        case Event::blockToday:
            event("today's file blocked", [&] { block(dayAudioPathAt(rig_.clock.nowSec())); });
            break;
        case Event::blockNextDay:
            event("next day's file blocked",
                  [&] { block(dayAudioPathAt(rig_.clock.nowSec() + 86400)); });
            break;
        case Event::freeDayFiles:
            event("day files freed", [&] {
                for (const QString& path : blocked_) {
                    QDir(path).removeRecursively();
                }
                blocked_.clear();
            });
            break;
        case Event::blockFolder:
            event("recordings folder blocked", [&] { pointStationAt(rig_.home.file("blocked")); });
            break;
        case Event::freeFolder:
            event("recordings folder freed", [&] { pointStationAt(station_); });
            break;
        case Event::diskFull:
            event("disk full", [&] {
                if (!diskFull_) {
                    diskFull_.emplace(0);
                    audioSinceDiskFreed_ = 0;
                }
            });
            break;
        case Event::diskFreed:
            event("disk freed", [&] { diskFull_.reset(); });
            break;
        case Event::link:
            linkEvent();
            break;
        case Event::sourceChosen:
            sourceChosen();
            break;
        }
        return check();
    }

    // What broke, after which events; the disk is freed first, so that the report can be
    // written wherever the test's output goes.
    std::string why() {
        diskFull_.reset();
        std::ostringstream out;
        out << "seed " << seed_ << ", " << walkName(walk_) << " walk: " << broken_ << "\n";
        for (const std::string& line : history_) {
            out << "  " << line << "\n";
        }
        return out.str();
    }

private:
    enum class Event {
        toggle,
        autoResume,
        clock,
        audio,
        inputFails,
        soundServerGone,
        soundServerBack,
        blockToday,
        blockNextDay,
        freeDayFiles,
        blockFolder,
        freeFolder,
        diskFull,
        diskFreed,
        link,
        sourceChosen,
    };

    // One of the events that can happen now, by weight.
    Event pickEvent() {
        const bool lineInput = rig_.recorder->sourceMode() == Mode::lineInput;
        const std::pair<Event, int> weights[] = {
            {Event::toggle, 10},
            {Event::autoResume, 4},
            {Event::clock, 14},
            {Event::audio, 16},
            {Event::inputFails, lineInput ? 4 : 0},
            {Event::soundServerGone, lineInput ? 4 : 0},
            {Event::soundServerBack, lineInput ? 5 : 0},
            {Event::blockToday, 3},
            {Event::blockNextDay, 3},
            {Event::freeDayFiles, 4},
            {Event::blockFolder, 3},
            {Event::freeFolder, 4},
            {Event::diskFull, 3},
            {Event::diskFreed, 5},
            {Event::link, lineInput ? 0 : 8},
            {Event::sourceChosen, 4},
        };
        int total = 0;
        for (const auto& [event, weight] : weights) {
            total += weight;
        }
        int at = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const auto& [event, weight] : weights) {
            if (at < weight) {
                return event;
            }
            at -= weight;
        }
        return Event::clock;
    }

    // A source chosen from the menu (in the mixed walk either; else the walk's own again),
    // maybe with a start in the same event, maybe as the line input delivers audio: what the
    // old recording reports late must not land on the new one.
    void sourceChosen() {
        const Mode mode = walk_ == Walk::mixed ? (choose(2) ? Mode::lineInput : Mode::brightdeckTCP)
                                               : rig_.recorder->sourceMode();
        const bool thenToggle = choose(2);
        const bool audioMeanwhile = choose(2);
        event(std::string(audioMeanwhile ? "audio as " : "") + "source " +
                  std::string(rawValue(mode)) + (thenToggle ? " chosen and toggle" : " chosen"),
              [&] {
                  if (audioMeanwhile) {
                      rig_.clock.advance(0.5);
                      rig_.capture->feed(rig_.capture->buffer(tone_)); // reports not yet handled
                  }
                  client_.reset(); // the old listeners go with the source
                  rig_.recorder->applySourceMode(mode);
                  if (thenToggle) {
                      rig_.recorder->toggleRecording();
                  }
              });
    }

    template <typename Fn> void event(const std::string& name, Fn&& fn) {
        fn();
        settle();
        note(name);
    }

    int choose(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Whatever the threads posted is handled.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void note(const std::string& name) {
        history_.push_back(name + " → \"" + rig_.host.status().toStdString() + "\"" +
                           (outage() ? " (outage)" : "") +
                           (rig_.recorder->isRecording() ? " [recording]" : ""));
    }

    bool outage() const { return !rig_.host.outages.empty() && rig_.host.outages.back(); }

    void pointStationAt(const QString& target) {
        QFile::remove(stationLink_);
        QFile::link(target, stationLink_);
    }

    // A folder in a day file's place, unless something is there already.
    void block(const QString& path) {
        if (!QFileInfo::exists(path) && QDir().mkpath(path)) {
            blocked_.push_back(path);
        }
    }

    // The open day file's size, wherever the station link points now.
    int64_t daySize() const {
        const auto path = rig_.recorder->lastRecordingURL();
        if (!path) {
            return 0;
        }
        QString real = QString::fromStdString(*path);
        real.replace(stationLink_, station_);
        return QFileInfo(real).size();
    }

    // The source delivers audio: the line input captures, or a link is connected.
    bool delivers() const {
        if (rig_.recorder->sourceMode() == Mode::lineInput) {
            return rig_.capture->running;
        }
        return client_ && client_->connected() && rig_.recorder->isBrightdeckConnected();
    }

    bool lineClaimsRecording() const {
        const std::string text = rig_.host.status().toStdString();
        return !outage() && (text.starts_with("Recording (") || text.starts_with("Rolled over →") ||
                             text.starts_with("Line input back — recording"));
    }

    void audio() {
        const bool claimed = lineClaimsRecording() && !diskFull_;
        const int64_t before = daySize();
        bool sent = false;
        event("audio", [&] {
            rig_.clock.advance(0.5);
            if (rig_.recorder->sourceMode() == Mode::lineInput) {
                sent = rig_.capture->feed(rig_.capture->buffer(tone_));
            } else if (client_) {
                sent = client_->sendMono(tone_);
            }
        });
        // A write failure still on its way ends the claim: the line was late, not wrong.
        if (claimed && sent && lineClaimsRecording() &&
            !waitUntil([&] { return daySize() > before || !lineClaimsRecording(); }, 3000)) {
            broken_ = "the line claims recording and audio arrived, but the day file did not grow";
        }
        // The other way round: with room on the disk, a failing file is tried again at least
        // every second, so a second and a half of audio ends a write failure on the line.
        if (sent && !diskFull_ && ++audioSinceDiskFreed_ >= 3 &&
            !waitUntil([&] { return !lineSaysWritesFail(); }, 3000)) {
            broken_ = "the line says the writes fail while the disk takes them";
        }
    }

    bool lineSaysWritesFail() const {
        return contains(rig_.host.status().toStdString(), "Recording — writing ");
    }

    void linkEvent() {
        const int which = choose(3);
        if (which == 0 && !client_) {
            connect("link connected");
        } else if (which == 1 && client_) {
            event("link dropped", [&] {
                client_->close();
                client_.reset();
                waitUntil([&] { return !rig_.recorder->isBrightdeckConnected(); }, 3000);
            });
        } else {
            connect(client_ ? "link replaced by a new connection" : "link connected");
        }
    }

    void connect(const std::string& name) {
        event(name, [&] {
            const auto handshakes = [&] {
                const auto lines = log_.lines();
                return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.starts_with("Wavestow audio server: handshake OK");
                });
            };
            const auto before = handshakes();
            client_ = std::make_unique<PlayoutClient>(*rig_.recorder, choose(2) ? 48000 : 44100,
                                                      1 + choose(2));
            // The handshake is posted before it is logged: once logged, settling handles it.
            waitUntil([&] { return handshakes() > before; }, 3000);
        });
    }

    bool check() {
        if (!broken_.empty()) {
            return false;
        }
        const std::string text = rig_.host.status().toStdString();
        const bool recording = rig_.recorder->isRecording();
        if (rig_.host.recordingFlag != recording) {
            broken_ = "the host's recording flag differs from the recorder";
        } else if (lineClaimsRecording() && !(recording && delivers())) {
            broken_ = "the line claims recording while nothing is recorded";
        } else if (recording && rig_.recorder->sourceMode() == Mode::lineInput &&
                   !rig_.capture->running &&
                   !(outage() && contains(text, "Line input lost — retrying…"))) {
            broken_ = "the line input is lost but the line does not say so";
        } else if (rig_.recorder->isWaitingToRecord() &&
                   !(outage() && (contains(text, "could not be created") ||
                                  text.starts_with("Line input unavailable — ")))) {
            broken_ = "waiting to record, the line does not say for what";
        }
        return broken_.empty();
    }

    uint32_t seed_;
    std::mt19937 random_;
    Walk walk_;
    LogCapture log_;
    ScopedTimeZone zone_{"UTC"}; // before the rig, whose clock starts at a local time
    RecorderRig rig_;
    // Below the rig, so they go first: the disk is freed and the link closed before the
    // recorder goes.
    QString station_;
    QString stationLink_;
    std::vector<QString> blocked_;
    std::optional<ScopedFileSizeLimit> diskFull_;
    int audioSinceDiskFreed_ = 0; // buffers delivered since the disk last took bytes again
    std::unique_ptr<PlayoutClient> client_;
    std::vector<std::string> history_;
    std::string broken_;
    const std::vector<float> tone_ = fixtures::makeTone(48000, 0.5, 440.0, 0.5f);
};

} // namespace

// Many orders of troubles nobody picked by hand: after every event the line claims recording
// only while the source delivers into a day file that grows, names a lost line input, and
// says what a waiting start waits for; the host's recording flag follows the recorder.
TEST(RecorderRandomWalk, TheStatusLineNeverClaimsMoreThanIsRecorded) {
    constexpr int kWalks = 240;
    constexpr int kSteps = 40;
    for (int n = 0; n < kWalks; ++n) {
        const auto seed = uint32_t(1000 + n);
        const Walk walk = std::array{Walk::lineInput, Walk::links, Walk::mixed}[n % 3];
        RecorderWalk run(seed, walk, n % 2 == 0);
        for (int i = 0; i < kSteps; ++i) {
            if (!run.step()) {
                FAIL() << run.why();
            }
        }
    }
}
