#pragma once

#include "cordwire/CordwireTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

// Cuts the received byte stream into lines at each line feed. Bytes of an unfinished line are
// kept, but never more than maxLineBytes: a longer line is dropped up to its line feed, so a
// peer that never sends one cannot grow the buffer without end.
class CordwireLineFramer {
public:
    explicit CordwireLineFramer(qsizetype maxLineBytes = kMaxEnvelopeBytes - 1);

    // Calls onLine, in order, for every complete line that is neither empty nor too long.
    // A carriage return before the line feed stays in the line.
    void feed(QByteArrayView bytes, const std::function<void(QByteArrayView line)>& onLine);
    // Forgets the unfinished line (a new connection starts clean).
    void clear();

    qsizetype bufferedBytes() const { return partial_.size(); }
    bool isDiscarding() const { return discarding_; }

private:
    qsizetype maxLineBytes_;
    QByteArray partial_;
    bool discarding_ = false;
};
