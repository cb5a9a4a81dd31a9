// Seeded random walks of the recorder's events through the real recorder: starts and stops,
// the clock (across midnight for some walks), audio, the line input and the sound server (its
// starts answering at once or later), day files and the recordings folder blocked, moved away
// and freed, a full disk, the playout link, source changes. After every step the status line
// must say only what the operator can trust, and a recording nobody stopped must come back
// once its troubles are over.
#include "RecorderRig.h"
#include "archive/DayFiles.h"
#include "platform/FileOps.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Mode = WSRecorderSourceMode;

enum class Walk { lineInput, links, mixed };

// A walk's kind as a failure says it, and in its test's name.
struct WalkNames {
    const char* said;
    const char* inTestName;
};
constexpr WalkNames kWalkNames[] = {
    {"line input", "LineInput"}, {"links", "Links"}, {"mixed", "Mixed"}};

const char* walkName(Walk walk) {
    return kWalkNames[size_t(walk)].said;
}

std::string walkTestName(const ::testing::TestParamInfo<Walk>& info) {
    return kWalkNames[size_t(info.param)].inTestName;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the link's and the writers' threads do reaches the recorder within this; every wait
// ends as soon as what it waits for holds.
constexpr int kThreadsWithinMs = 3000;
// A line input's start answers within this (a hung sound server included).
constexpr double kAnswerWithinSec = 2.0;
// Once every trouble is over, the recorder records again within the line input's longest
// back-off, a start's answer and a margin; a trouble that ended is no longer named by then.
constexpr double kComeBackSec = WSRecorder::kLineInputMaxRetryMs / 1000.0 + kAnswerWithinSec + 3.0;

// A day MP3 the process holds open.
struct OpenDayFile {
    FileIdentity identity;
    int64_t size = 0;
};

// The day MP3s under root (a path without links, as the system names open files) that the
// process holds open, each once (a fill writes through a second descriptor of the same file).
std::vector<OpenDayFile> openDayFilesUnder(const std::string& root) {
    std::vector<OpenDayFile> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable);
        struct stat st {};
        if (unreadable || !target.starts_with(root) || !target.ends_with(".mp3") ||
            ::stat(entry.path().c_str(), &st) != 0) {
            continue;
        }
        const FileIdentity identity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
        if (std::none_of(files.begin(), files.end(),
                         [&](const OpenDayFile& file) { return file.identity == identity; })) {
            files.push_back({identity, int64_t(st.st_size)});
        }
    }
    return files;
}

// One walk: a recorder in a station folder of its own, reached through a link the walk can
// point at a folder where the recordings folder cannot be made.
class RecorderWalk {
public:
    RecorderWalk(uint32_t seed, Walk walk, bool overMidnight)
        : seed_(seed), random_(seed), walk_(walk),
          rig_(overMidnight ? localSec(2025, 3, 14, 23, 59, 45) : localSec(2025, 3, 14, 10, 0, 0)),
          midnightAt_(localSec(2025, 3, 15, 0, 0, 0)), station_(rig_.home.file("station")),
          stationLink_(rig_.home.file("station-link")), audioFolder_(station_ + "/Logs/Audio") {
        QDir().mkpath(audioFolder_);
        const QString blocked = rig_.home.file("blocked");
        QDir().mkpath(blocked);
        writeFile(blocked + "/Logs", "a plain file where the recordings folder goes");
        pointStationAt(station_);
        stationSettings().setValue(kStationFolderPathKey, stationLink_);
        slowStarts_ = choose(2);
        rig_.capture->answerLater = slowStarts_;
        // Each walk meets some kinds of trouble, so that it also sees them all over.
        for (bool& meets : meets_) {
            meets = choose(2);
        }
        midnight_ = overMidnight
                        ? std::array{Midnight::plain, Midnight::folderBlocked,
                                     Midnight::folderBlocked, Midnight::nextDaysFileBlocked,
                                     Midnight::nextDaysFileBlocked}[choose(5)]
                        : Midnight::plain;
        if (walk == Walk::links) {
            rig_.recorder->applySourceMode(Mode::brightdeckTCP);
        }
        note("begin");
        if (midnight_ != Midnight::plain) {
            // A recording under way when the trouble comes, shortly before midnight.
            if (walk == Walk::links) {
                connect("link connected");
            }
            toggle();
        }
        if (midnight_ == Midnight::nextDaysFileBlocked) {
            // While the new day's file is tried, the recordings folder may go away too.
            meets_[size_t(Trouble::folder)] = true;
            meets_[size_t(Trouble::folderMoved)] = true;
            event("next day's file blocked", [&] { block(dayAudioPathAt(now() + 86400)); });
        }
    }

    // Takes one random step and checks what the line says afterwards; false on the first
    // broken promise (why() says which).
    bool step() {
        switch (pickEvent()) {
        case Event::toggle:
            toggle();
            break;
        case Event::autoResume:
            event("auto-resume", [&] {
                if (!rig_.recorder->isRecording() && !rig_.recorder->isStartUnderway()) {
                    want();
                }
                rig_.recorder->requestAutoResume();
            });
            break;
        case Event::clock: {
            const double seconds = std::array{0.5, 1.0, 2.0, 4.0, 8.0, 13.0}[choose(6)];
            event("clock +" + formatShortest(seconds) + " s", [&] { advance(seconds); });
            break;
        }
        case Event::audio:
            audio();
            break;
        case Event::answer:
            event("the line input answers", [&] { rig_.capture->answer(); });
            break;
        case Event::inputFails:
            event("line input fails", [&] {
                if (rig_.capture->fail("the sound server ended the line input's stream") &&
                    rig_.capture->startError.empty()) {
                    inputClearSince_ = now(); // the next try opens it
                }
            });
            break;
        case Event::soundServerGone:
            event("sound server gone", [&] {
                rig_.capture->startError = "no sound server (Connection refused)";
                rig_.capture->fail("the connection to the sound server failed");
                inputClearSince_.reset();
            });
            break;
        case Event::soundServerBack:
            event("sound server back", [&] {
                rig_.capture->startError.clear();
                if (!inputClearSince_) {
                    inputClearSince_ = now();
                }
            });
            break;
        case Event::blockToday:
            event("today's file blocked", [&] { block(dayAudioPathAt(now())); });
            break;
        case Event::blockNextDay:
            event("next day's file blocked", [&] { block(dayAudioPathAt(now() + 86400)); });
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
            event("recordings folder blocked", [&] { blockFolder(choose(2)); });
            break;
        case Event::freeFolder:
            event("recordings folder freed", [&] {
                pointStationAt(station_);
                stationBlocked_ = false;
                if (plugged_) {
                    QFile::remove(audioFolder_);
                    plugged_ = false;
                }
            });
            break;
        case Event::moveFolder:
            moveFolder();
            break;
        case Event::diskFull:
            event("disk full", [&] {
                if (!diskFull_) {
                    diskFull_.emplace(0);
                    audioSinceDiskFreed_ = 0;
                    diskFreedSince_.reset();
                    writesTriedSince_.reset();
                }
            });
            break;
        case Event::diskFreed:
            event("disk freed", [&] {
                if (diskFull_) {
                    diskFull_.reset();
                    diskFreedSince_ = now();
                }
            });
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
        out << "seed " << seed_ << ", " << walkName(walk_) << " walk"
            << (slowStarts_ ? ", starts answer later" : "")
            << (midnight_ == Midnight::folderBlocked ? ", the folder blocked across midnight"
                : midnight_ == Midnight::nextDaysFileBlocked ? ", the next day's file blocked"
                                                             : "")
            << ": " << broken_ << "\n";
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
        answer,
        inputFails,
        soundServerGone,
        soundServerBack,
        blockToday,
        blockNextDay,
        freeDayFiles,
        blockFolder,
        freeFolder,
        moveFolder,
        diskFull,
        diskFreed,
        link,
        sourceChosen,
    };

    // One of the events that can happen now, by weight.
    Event pickEvent() {
        const bool lineInput = rig_.recorder->sourceMode() == Mode::lineInput;
        // What blocks the new day stays until the new day has begun (a day file, a while longer:
        // it is tried meanwhile).
        const bool beforeNewDay = now() < midnightAt_ + 2;
        const bool keepFolderBlocked = midnight_ == Midnight::folderBlocked && beforeNewDay;
        const bool keepFileBlocked =
            midnight_ == Midnight::nextDaysFileBlocked && now() < midnightAt_ + 10;
        // Nobody stops the recording meant to meet it.
        const bool keepRecording = midnight_ != Midnight::plain && beforeNewDay;
        const auto meets = [&](Trouble trouble, int weight) {
            return meets_[size_t(trouble)] ? weight : 0;
        };
        const std::pair<Event, int> weights[] = {
            {Event::toggle, keepRecording ? 0 : 10},
            {Event::autoResume, 4},
            {Event::clock, 20},
            {Event::audio, 16},
            {Event::answer, rig_.capture->pendingStart ? 6 : 0},
            {Event::inputFails, lineInput ? meets(Trouble::input, 4) : 0},
            {Event::soundServerGone, lineInput ? meets(Trouble::input, 4) : 0},
            {Event::soundServerBack, lineInput ? 8 : 0},
            {Event::blockToday, meets(Trouble::dayFile, 3)},
            {Event::blockNextDay, meets(Trouble::dayFile, 3)},
            {Event::freeDayFiles, keepFileBlocked ? 0 : 10},
            {Event::blockFolder, meets(Trouble::folder, 3)},
            {Event::freeFolder, keepFolderBlocked ? 0 : 10},
            {Event::moveFolder, meets(Trouble::folderMoved, 4)},
            {Event::diskFull, meets(Trouble::disk, 3)},
            {Event::diskFreed, 8},
            {Event::link, lineInput ? 0 : 8},
            {Event::sourceChosen, keepRecording ? 0 : 4},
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

    double now() const { return rig_.clock.nowSec(); }

    // Ctrl+R: a stop of what is under way, or a start, which in the link mode without a link
    // only says so (an armed auto-resume stays armed).
    void toggleNow() {
        if (rig_.recorder->isRecording() || rig_.recorder->isStartUnderway()) {
            wantedSince_.reset();
        } else if (rig_.recorder->sourceMode() == Mode::lineInput ||
                   rig_.recorder->isBrightdeckConnected()) {
            want();
        }
        rig_.recorder->toggleRecording();
    }

    void want() {
        if (!wantedSince_) {
            wantedSince_ = now();
        }
    }

    void toggle() {
        event("toggle", [&] { toggleNow(); });
    }

    // The clock moves on in half seconds: a start held back answers within its bound, and a
    // walk that blocks the folder across midnight does so a few seconds before it.
    void advance(double seconds) {
        for (double left = seconds; left > 1e-9; left -= 0.5) {
            rig_.clock.advance(std::min(0.5, left));
            settle();
            if (midnight_ == Midnight::folderBlocked && !blockedAcrossMidnight_ &&
                now() >= midnightAt_ - 5) {
                blockedAcrossMidnight_ = true;
                blockFolder(choose(2));
                history_.push_back(at() + "recordings folder blocked before midnight");
            }
            notePendingStart();
            if (pendingSince_ && now() - *pendingSince_ >= kAnswerWithinSec - 1e-9) {
                rig_.capture->answer();
                settle();
                history_.push_back(at() + "the line input answers, " +
                                   formatShortest(kAnswerWithinSec) + " s after its start");
                notePendingStart();
            }
        }
    }

    void notePendingStart() {
        if (!rig_.capture->pendingStart) {
            pendingSince_.reset();
        } else if (!pendingSince_ || pendingStart_ != rig_.capture->starts) {
            pendingSince_ = now();
            pendingStart_ = rig_.capture->starts;
        }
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
                      advance(0.5);
                      rig_.capture->feed(rig_.capture->buffer(tone_)); // reports not yet handled
                  }
                  client_.reset(); // the old listeners go with the source
                  linkClearSince_.reset();
                  wantedSince_.reset(); // a source change ends what was under way
                  rig_.recorder->applySourceMode(mode);
                  if (thenToggle) {
                      toggleNow();
                  }
              });
    }

    template <typename Fn> void event(const std::string& name, Fn&& fn) {
        fn();
        settle();
        notePendingStart();
        note(name);
    }

    int choose(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Whatever the threads posted is handled.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
        }
    }

    std::string at() const {
        return "[" +
               QDateTime::fromMSecsSinceEpoch(qint64(now() * 1000.0))
                   .toString(QStringLiteral("HH:mm:ss.zzz"))
                   .toStdString() +
               "] ";
    }

    void note(const std::string& name) {
        history_.push_back(at() + name + " → \"" + rig_.host.status().toStdString() + "\"" +
                           (outage() ? " (outage)" : "") +
                           (rig_.recorder->isRecording() ? " [recording]" : ""));
    }

    bool outage() const { return !rig_.host.outages.empty() && rig_.host.outages.back(); }

    void pointStationAt(const QString& target) {
        QFile::remove(stationLink_);
        QFile::link(target, stationLink_);
    }

    // The recordings folder cannot be made: the station points where its Logs is a plain
    // file, or the folder is moved aside with a plain file left in its place.
    void blockFolder(bool plug) {
        if (!plug) {
            pointStationAt(rig_.home.file("blocked"));
            stationBlocked_ = true;
        } else if (!plugged_) {
            QDir().rename(audioFolder_, nextAsidePath());
            writeFile(audioFolder_, "a plain file where the recordings folder goes");
            plugged_ = true;
        }
    }

    QString nextAsidePath() { return audioFolder_ + ".aside-" + QString::number(++asides_); }

    // The recordings folder moved away while a day file may be open in it (the file goes with
    // it and is still written): its place left empty, or a new empty folder made there.
    void moveFolder() {
        const bool newFolder = choose(2);
        event(newFolder ? "recordings folder moved away, a new one made in its place"
                        : "recordings folder moved away, its place left empty",
              [&] {
                  if (QFileInfo(audioFolder_).isDir() &&
                      QDir().rename(audioFolder_, nextAsidePath()) && newFolder) {
                      QDir().mkpath(audioFolder_);
                  }
              });
    }

    // A folder in a day file's place, unless something is there already.
    void block(const QString& path) {
        if (!QFileInfo::exists(path) && QDir().mkpath(path)) {
            blocked_.push_back(path);
        }
    }

    // The day file the recorder writes, wherever it is now (none when it has none open). Seen
    // whenever the walk looks, also while it waits: two at once break a promise.
    std::optional<OpenDayFile> openDayFile() {
        const auto files = openDayFilesUnder(homeOnDisk_);
        if (files.size() > 1) {
            broken_ = "audio goes into " + std::to_string(files.size()) + " day files at once";
        }
        return files.empty() ? std::nullopt : std::optional(files.front());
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

    // The day file has taken audio since before was its state: it grew, or another one took
    // its place (a rollover) and has begun.
    bool dayFileGrew(const std::optional<OpenDayFile>& before) {
        const auto file = openDayFile();
        return file && (!before || file->identity != before->identity ? file->size > 0
                                                                      : file->size > before->size);
    }

    void audio() {
        const bool claimed = lineClaimsRecording() && !diskFull_;
        const std::optional<OpenDayFile> before = openDayFile();
        bool sent = false;
        event("audio", [&] {
            advance(0.5);
            if (rig_.recorder->sourceMode() == Mode::lineInput) {
                sent = rig_.capture->feed(rig_.capture->buffer(tone_));
            } else if (client_) {
                sent = client_->sendMono(tone_);
            }
        });
        // A write failure still on its way ends the claim: the line was late, not wrong.
        if (claimed && sent && lineClaimsRecording() &&
            !waitUntil([&] { return dayFileGrew(before) || !lineClaimsRecording(); },
                       kThreadsWithinMs)) {
            broken_ = "the line claims recording and audio arrived, but the day file did not grow";
        }
        // The other way round: with room on the disk, a failing file is tried again at least
        // every second, so a second and a half of audio ends a write failure on the line.
        if (sent && !diskFull_ && ++audioSinceDiskFreed_ >= 3) {
            if (!writesTriedSince_) {
                writesTriedSince_ = now();
            }
            if (!waitUntil([&] { return !lineSaysWritesFail(); }, kThreadsWithinMs)) {
                broken_ = "the line says the writes fail while the disk takes them";
            }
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
                linkClearSince_.reset();
                waitUntil([&] { return !rig_.recorder->isBrightdeckConnected(); },
                          kThreadsWithinMs);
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
            waitUntil([&] { return handshakes() > before; }, kThreadsWithinMs);
            linkClearSince_ = now();
        });
    }

    // Since when nothing stands in the way of the day's files: the recordings folder can be
    // made and no folder takes the day file's place.
    void noteFiles() {
        const bool clear =
            !stationBlocked_ && !plugged_ && !QFileInfo(dayAudioPathAt(now())).isDir();
        if (!clear) {
            filesClearSince_.reset();
        } else if (!filesClearSince_) {
            filesClearSince_ = now();
        }
    }

    // How long the operator has wanted recording with every trouble the recorder can meet
    // over (none while one lasts or while nobody wants recording). A day file's writes are
    // tried only as audio arrives: for what the line says, the disk's trouble is over once
    // it has been tried with room.
    std::optional<double> wantedWithoutTroubleFor(const std::optional<double>& diskOver) const {
        const std::optional<double> source =
            rig_.recorder->sourceMode() == Mode::lineInput ? inputClearSince_ : linkClearSince_;
        if (!wantedSince_ || !source || !filesClearSince_ || !diskOver) {
            return std::nullopt;
        }
        return now() - std::max({*wantedSince_, *source, *filesClearSince_, *diskOver});
    }

    bool check() {
        noteFiles();
        const std::optional<OpenDayFile> open = openDayFile();
        if (!broken_.empty()) {
            return false;
        }
        const std::string text = rig_.host.status().toStdString();
        const bool recording = rig_.recorder->isRecording();
        const bool underway = rig_.recorder->isStartUnderway();
        const bool lineNamesInput = contains(text, "Line input lost — retrying…") ||
                                    text.starts_with("Line input unavailable — ");
        const bool lineNamesDayFile =
            contains(text, "could not be opened") || contains(text, "could not be created");
        const auto wantedFor = wantedWithoutTroubleFor(diskFreedSince_);
        const auto wantedAndTriedFor = wantedWithoutTroubleFor(writesTriedSince_);
        const auto lastedSince = [&](const std::optional<double>& since) {
            return since && now() - *since >= kComeBackSec;
        };
        const auto recordedPath = rig_.recorder->lastRecordingURL();
        const auto atRecordedPath =
            recordedPath ? fileIdentity(QString::fromStdString(*recordedPath)) : std::nullopt;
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
        } else if (!recording && !underway && outage()) {
            broken_ = "nothing is under way, but the line names a trouble";
        } else if (open && atRecordedPath &&
                   QFileInfo(QString::fromStdString(*recordedPath)).isFile() &&
                   *atRecordedPath != open->identity) {
            broken_ = "a second day file appeared at the day's place while the audio goes into "
                      "the one moved away";
        } else if (wantedFor && *wantedFor >= kComeBackSec && !recording) {
            broken_ = "the operator has wanted recording with every trouble over for " +
                      formatShortest(*wantedFor) + " s, but the recorder does not record";
        } else if (wantedAndTriedFor && *wantedAndTriedFor >= kComeBackSec &&
                   !lineClaimsRecording()) {
            broken_ = "the operator has wanted recording with every trouble over for " +
                      formatShortest(*wantedAndTriedFor) +
                      " s, but the line does not say it "
                      "records";
        } else if (lineNamesInput && rig_.recorder->sourceMode() == Mode::lineInput &&
                   lastedSince(inputClearSince_)) {
            broken_ = "the line still names the line input, which has been back for " +
                      formatShortest(now() - *inputClearSince_) + " s";
        } else if (lineNamesDayFile && lastedSince(filesClearSince_)) {
            broken_ = "the line still names the day file, which could be made for " +
                      formatShortest(now() - *filesClearSince_) + " s";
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
    double midnightAt_;
    QString station_;
    QString stationLink_;
    QString audioFolder_; // the recordings folder, in the station folder itself
    // The home as the system names open files in it (without links).
    const std::string homeOnDisk_ = std::filesystem::canonical(rig_.home.path().toStdString());
    bool slowStarts_ = false;
    enum class Trouble { input, dayFile, folder, folderMoved, disk, count };
    std::array<bool, size_t(Trouble::count)> meets_{};
    // What stands in the way at midnight, for walks that cross it with a recording under way.
    enum class Midnight { plain, folderBlocked, nextDaysFileBlocked };
    Midnight midnight_ = Midnight::plain;
    bool blockedAcrossMidnight_ = false;
    bool stationBlocked_ = false; // the station points where its Logs is a plain file
    bool plugged_ = false;        // a plain file in the recordings folder's place
    int asides_ = 0;
    std::vector<QString> blocked_;
    std::optional<ScopedFileSizeLimit> diskFull_;
    int audioSinceDiskFreed_ = 0; // buffers delivered since the disk last took bytes again
    std::unique_ptr<PlayoutClient> client_;
    // Since when the operator wants recording: the last start or auto-resume, with no stop
    // since (none when stopped).
    std::optional<double> wantedSince_;
    // Since when each trouble has been over (none while it lasts).
    std::optional<double> inputClearSince_ = now();
    std::optional<double> linkClearSince_;
    std::optional<double> filesClearSince_;
    std::optional<double> diskFreedSince_ = now();
    std::optional<double> writesTriedSince_ = now(); // with room, by a second and a half of audio
    std::optional<double> pendingSince_;             // a line input's start held back, since
    int pendingStart_ = 0;                           // which start that is
    std::vector<std::string> history_;
    std::string broken_;
    static inline const std::vector<float> tone_ = fixtures::makeTone(48000, 0.5, 440.0, 0.5f);
};

} // namespace

// Many orders of troubles nobody picked by hand, one test per kind of walk. After every event
// the line claims recording only while the source delivers into a day file that grows, names
// a lost line input, says what a waiting start waits for and names nothing once nothing is
// under way; the host's recording flag follows the recorder; audio goes into one day file. The
// other half: while the operator wants recording, the recorder records again once its troubles
// are over, and a trouble that ended is no longer named.
class RecorderRandomWalk : public ::testing::TestWithParam<Walk> {};

TEST_P(RecorderRandomWalk,
       TheLineNeverClaimsMoreThanIsRecordedAndARecordingNobodyStoppedComesBack) {
    constexpr int kWalks = 60;
    constexpr int kSteps = 50;
    for (int n = 0; n < kWalks; ++n) {
        const auto seed = uint32_t(1000 + 3 * n + int(GetParam()));
        RecorderWalk run(seed, GetParam(), seed % 2 == 0);
        for (int i = 0; i < kSteps; ++i) {
            if (!run.step()) {
                FAIL() << run.why();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recorder, RecorderRandomWalk,
                         ::testing::Values(Walk::lineInput, Walk::links, Walk::mixed),
                         walkTestName);
