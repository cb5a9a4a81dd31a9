#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct lame_global_struct;

// Limits samples to full scale (±1.0), the range the encoder takes; samples that are not
// finite become 0. The number of samples changed.
int64_t clipToFullScale(std::span<float> samples);

// Constant-bit-rate MP3 encoding of float sample blocks, appended at once to one open file
// (the day's MP3), whole frames at a time. The output sample rate is left to the library, so a file
// may hold MPEG-1, MPEG-2 or MPEG-2.5 Layer III frames.
//
// Safe to use from two threads: blocks are encoded on the capture thread while the control
// thread may close the encoder; one lock keeps the two apart.
class LAMEEncoder {
public:
    // None when the library cannot be set up for these values.
    static std::unique_ptr<LAMEEncoder> create(int sampleRate, int channels, int bitrateKbps);
    ~LAMEEncoder(); // closes (flushing into the file) when still open

    LAMEEncoder(const LAMEEncoder&) = delete;
    LAMEEncoder& operator=(const LAMEEncoder&) = delete;

    // Binds the encoder to path for appending (the file is created when missing); the bytes
    // already there stay. Only a regular file is opened, and the open never waits (a named
    // pipe is refused). False with the system's description in errorText.
    bool open(const std::string& path, std::string* errorText = nullptr);
    // Binds the encoder to a descriptor already open for writing; the encoder owns it.
    void adoptDescriptor(int fd);
    // A second descriptor of the file the encoder writes (the same open file: one offset,
    // appending), so what is written through it lands in that file wherever it has been moved
    // meanwhile; the caller closes it. -1 with the reason when no file is open or none is left.
    int duplicateDescriptor(std::string* error) const;

    // Encodes frames samples and appends what the library produced. Samples beyond full
    // scale are clipped to it and samples that are not numbers are encoded as 0. False only when
    // writing the bytes failed (logged): the file is then cut back to its size before the
    // write, so it holds whole frames only, and the next bytes begin a fresh stream that
    // borrows nothing from the lost ones.
    bool encodeMono(const float* samples, int frames);

    // Ends the running stream: the library's last frames go into the file, and the next
    // samples begin a fresh stream that borrows no bits from the frames before it, so
    // anything appended in between (silent frames) is never reached back into. extraFrames
    // gets what the ended stream put into the file beyond the samples it was given (the
    // library's delay and the last frame's padding), in frames at the input rate. False when
    // the last frames could not be written (as encodeMono; the stream is restarted anyway).
    bool endStream(int64_t* extraFrames = nullptr);

    // Flushes the last frames into the file, closes it and releases the library. False when
    // the flush could not be written or the file not closed (logged). A second call does
    // nothing.
    bool close();

    // The owner that reports write failures itself (throttled) turns the encoder's own
    // line per failure off; the description of the last failure stays readable.
    void setLogWriteFailures(bool on);
    std::string lastWriteError() const;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int bitrateKbps() const { return bitrateKbps_; }
    // Size of the output buffer handed to the library (grown, never shrunk).
    size_t outputBufferSize() const;

private:
    LAMEEncoder(int sampleRate, int channels, int bitrateKbps);
    void ensureBuf(int frames);
    bool append(const uint8_t* bytes, size_t len);
    void restartStreamLocked();
    bool closeLocked();

    mutable std::mutex mutex_;
    lame_global_struct* gfp_ = nullptr;
    int fd_ = -1;
    std::vector<uint8_t> outBuf_;
    std::vector<uint8_t> pending_; // output after the last whole frame written
    int64_t streamFrames_ = 0;     // samples given to the running stream
    std::vector<float> finiteScratch_;
    int sampleRate_;
    int channels_;
    int bitrateKbps_;
    bool logWriteFailures_ = true;
    std::string lastWriteError_;
};
