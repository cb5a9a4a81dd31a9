#include "archive/MP3Frames.h"

#include "platform/FileWindow.h"

std::optional<MP3FrameInfo> parseMP3FrameAt(std::span<const uint8_t> data, size_t offset) {
    // The fourth byte is not read but must be there: a frame cut before it is no frame.
    if (offset > data.size() || data.size() - offset < 4) {
        return std::nullopt;
    }
    const uint8_t b0 = data[offset];
    const uint8_t b1 = data[offset + 1];
    const uint8_t b2 = data[offset + 2];
    if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (b1 >> 3) & 0x3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layer = (b1 >> 1) & 0x3;   // 1 is Layer III
    if (version == 1 || layer != 1) {
        return std::nullopt;
    }
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 0x3;
    const int padding = (b2 >> 1) & 0x1;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const int bitRate = (mpeg1 ? kMP3BitrateV1L3 : kMP3BitrateV2L3)[size_t(bitrateIndex)] * 1000;
    const int sampleRate = kMP3SampleRates[size_t(rateIndex)] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const int samplesPerFrame = mpeg1 ? 1152 : 576;

    MP3FrameInfo info;
    info.frameSize = ((samplesPerFrame * bitRate) / 8) / sampleRate + padding;
    info.durationSec = double(samplesPerFrame) / double(sampleRate);
    info.bitRate = bitRate;
    info.sampleRate = sampleRate;
    info.samplesPerFrame = samplesPerFrame;
    return info;
}

size_t mp3DataStartOffset(std::span<const uint8_t> data) {
    if (data.size() < 10 || data[0] != 0x49 || data[1] != 0x44 || data[2] != 0x33) {
        return 0;
    }
    const size_t size = (size_t(data[6] & 0x7F) << 21) | (size_t(data[7] & 0x7F) << 14) |
                        (size_t(data[8] & 0x7F) << 7) | size_t(data[9] & 0x7F);
    return 10 + size;
}

int64_t mp3AudioEndLimit(FileWindow& file) {
    const int64_t size = file.size();
    uint8_t tag[3];
    if (size >= kID3v1TagBytes && file.readExact(size - kID3v1TagBytes, tag, 3) && tag[0] == 0x54 &&
        tag[1] == 0x41 && tag[2] == 0x47) {
        return size - kID3v1TagBytes;
    }
    return size;
}

int64_t mp3DataStart(FileWindow& file) {
    const int64_t afterTag = int64_t(mp3DataStartOffset(file.bytesAt(0, 10)));
    // A tag's size is taken only when a frame starts where it says the tag ends; a bogus
    // size would hide every frame behind it.
    if (afterTag > 0 && !parseMP3FrameAt(file.bytesAt(afterTag, 4), 0)) {
        return 0;
    }
    return afterTag;
}

std::optional<MP3FrameInfo> findNextMP3Frame(FileWindow& file, int64_t& pos, int64_t limit,
                                             MP3HeaderMemo* memo) {
    while (pos < limit) {
        // A header may read past the limit (into a closing tag) but never past the file.
        auto bytes = file.bytesAt(pos, 4);
        if (bytes.empty()) {
            return std::nullopt;
        }
        if (memo && bytes.size() >= 4) {
            const uint32_t key = uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
            if (key == memo->key && memo->key != 0) {
                return memo->info;
            }
            if (auto info = parseMP3FrameAt(bytes, 0)) {
                *memo = {key, *info};
                return info;
            }
        } else if (auto info = parseMP3FrameAt(bytes, 0)) {
            return info;
        }
        ++pos;
    }
    return std::nullopt;
}
