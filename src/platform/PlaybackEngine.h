#pragma once

// Plays decoded audio to the sound server's default output: one segment at a time, from a
// source positioned at its first frame. A decode thread converts the segment to the output's
// rate and channels into a short queue; the output stream pulls from it (silence when it is
// empty) on its connection's own thread, and every 1024 frames handed to the output give one
// pair of levels. The engine runs from a successful start() on and keeps the output open
// while nothing plays. A start never waits for the sound server: its connection is made and
// its output opened on a thread of the start's own, and the outcome comes later on the GUI
// thread. An output that fails (the server went away) is reported once and reopened, on a
// fresh connection, by the next start().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

// Decoded audio read in order from the frame it was positioned at.
class PlaybackSource {
public:
    virtual ~PlaybackSource() = default;
    virtual double sampleRate() const = 0;
    virtual int channels() const = 0;
    // Up to maxFrames frames, interleaved, into out; 0 at the end, -1 on failure.
    virtual int64_t read(float* out, int64_t maxFrames) = 0;
};

struct PlaybackSegment {
    std::unique_ptr<PlaybackSource> source;
    int64_t startFrame = 0;           // where the source was positioned (for the record)
    int64_t frameCount = 0;           // source frames to play
    int64_t leadingSilenceFrames = 0; // silence before them, at the source's rate
};

// Level of one channel of a block: 20 * log10 of its root mean square, -160 for silence.
float levelDb(double sumOfSquares, int64_t frames);
// Left and right levels of an interleaved block; a one-channel block gives the same value
// twice.
std::pair<float, float> blockLevelsDb(std::span<const float> interleaved, int channels);

inline constexpr float kSilenceDb = -160.0f;
inline constexpr int kLevelBlockFrames = 1024;

class PlaybackEngine {
public:
    // none: an engine without output, for tests; it starts, accepts segments and records
    // them, and never pulls audio.
    enum class Output { defaultDevice, none };

    struct SegmentRecord {
        int64_t startFrame = 0;
        int64_t frameCount = 0;
        int64_t leadingSilenceFrames = 0;
    };
    using LevelObserver = std::function<void(float leftDb, float rightDb)>;
    using OutputLostObserver = std::function<void(const std::string& reason)>;
    using StartHandler = std::function<void(bool opened, const std::string& error)>;

    explicit PlaybackEngine(Output output = Output::defaultDevice);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Called on the output's thread for every block and with silence when the output is lost,
    // and with silence on the caller's thread by stopPlayer(). A block's level and a stop's
    // silence are reported under the engine's lock, so it must not call back into the engine.
    // Set before start().
    void setLevelObserver(LevelObserver observer);
    // Called on the GUI thread, once per successful start, when its output fails; never for
    // an output that a later start has since replaced, and never before that start's outcome.
    // isRunning() is false from the failure on until a start succeeds again. Set before
    // start().
    void setOutputLostObserver(OutputLostObserver observer);
    // For tests: runs on a start's own thread once its output has opened and before its
    // outcome is posted, where a server lost meanwhile is still this start's loss. Set before
    // start().
    void setOutputOpenedHook(std::function<void()> hook);

    // Begins opening the default output and returns at once; onOutcome is called on the GUI
    // thread when it opened or failed (within kSoundServerTimeoutMs, however the server
    // behaves), with the reason. Already running, or without output: called before start()
    // returns. A start while one is opening waits for that one's outcome. A later call after
    // a failure tries again.
    void start(StartHandler onOutcome = {});
    bool isRunning() const;
    // A start is opening the output.
    bool isStarting() const;

    // Replaces whatever plays with the segment and plays it at once (once the output is
    // open, when a start is still opening it).
    void play(PlaybackSegment segment);
    // Stops and drops what was scheduled; the levels fall to silence.
    void stopPlayer();
    // The segment last played, until stopPlayer().
    std::optional<SegmentRecord> currentSegment() const;

    // The output's format once started (0 before).
    int outputSampleRate() const;
    int outputChannels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
