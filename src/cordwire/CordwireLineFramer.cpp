/*
 * Splits a byte stream into lines across calls to feed. partial_ carries an unfinished line from
 * one call to the next, and discarding_ marks a line that grew past maxLineBytes_; the rest of
 * that line is skipped up to its line feed, which clears the flag.
 */
#include "cordwire/CordwireLineFramer.h"

CordwireLineFramer::CordwireLineFramer(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

void CordwireLineFramer::feed(QByteArrayView bytes,
                              const std::function<void(QByteArrayView line)>& onLine) {
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0) {
            const QByteArrayView rest = bytes.sliced(pos);
            if (discarding_) {
                return;
            }
            // With a limit of 10, 6 bytes already kept plus 5 more without a line feed make 11, so
            // the buffer is freed and the whole line is dropped.
            if (partial_.size() + rest.size() > maxLineBytes_) {
                partial_.clear();
                partial_.squeeze();
                discarding_ = true;
                return;
            }
            partial_.append(rest);
            return;
        }
        const QByteArrayView segment = bytes.sliced(pos, lf - pos);
        pos = lf + 1;
        if (discarding_) {
            discarding_ = false; // the overlong line ends here
            continue;
        }
        if (partial_.isEmpty()) {
            // The line is passed as a view into bytes, valid only during onLine; empty lines are
            // skipped.
            if (!segment.isEmpty() && segment.size() <= maxLineBytes_) {
                onLine(segment);
            }
            continue;
        }
        if (partial_.size() + segment.size() <= maxLineBytes_) {
            partial_.append(segment);
            const QByteArray line = std::move(partial_);
            partial_ = QByteArray();
            onLine(line);
        } else {
            // The joined line is too long, but its line feed has already arrived, so discarding_
            // is not set.
            partial_.clear();
        }
    }
}

void CordwireLineFramer::clear() {
    partial_ = QByteArray();
    discarding_ = false;
}
