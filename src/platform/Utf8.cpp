/*
 * Checks and repairs UTF-8 by walking it one sequence at a time through sequenceAt, which tells
 * how many bytes form the well-formed start of a sequence and whether that start is complete.
 * isValidUtf8 stops at the first incomplete one; repairUtf8 copies complete ones and replaces each
 * incomplete one with a single replacement character.
 */
#include "platform/Utf8.h"

namespace {

// The length of the well-formed prefix of the sequence at i (1 to 4), the whole sequence when
// it is valid; 0 when even its first byte cannot start one. valid tells which.
size_t sequenceAt(std::span<const uint8_t> bytes, size_t i, bool* valid) {
    const uint8_t lead = bytes[i];
    *valid = true;
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The narrowed second-byte ranges exclude overlong forms after E0 and F0, surrogates after
        // ED and values above U+10FFFF after F4.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        *valid = false;
        return 0;
    }
    size_t k = 1;
    // A sequence cut off by the end of the input stops the loop early and is reported invalid with
    // the bytes it had.
    for (; k < length && i + k < bytes.size(); ++k) {
        const uint8_t next = bytes[i + k];
        const bool fits = k == 1 ? (next >= low && next <= high) : (next & 0xc0) == 0x80;
        if (!fits) {
            break;
        }
    }
    *valid = k == length;
    return k;
}

std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

bool isValidUtf8(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size();) {
        bool valid = false;
        i += sequenceAt(bytes, i, &valid);
        if (!valid) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(std::string_view text) {
    return isValidUtf8(asBytes(text));
}

std::string repairUtf8(std::string_view text) {
    const auto bytes = asBytes(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < bytes.size();) {
        bool valid = false;
        const size_t length = sequenceAt(bytes, i, &valid);
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD"); // U+FFFD
            // A byte that cannot start a sequence gives length 0, so one byte is skipped. Example:
            // E2 82 41 gives one replacement for E2 82, then copies 41.
            i += length == 0 ? 1 : length;
        }
    }
    return out;
}
