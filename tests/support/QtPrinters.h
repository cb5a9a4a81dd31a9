/*
 * Gives GoogleTest readable failure output for Qt values: strings in quotes, rectangles as
 * position then size, colours as hex with alpha first.
 */
#pragma once

// Readable Qt values in GoogleTest's failure messages.

#include <QColor>
#include <QRect>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
// HexArgb keeps the alpha channel, so two colours that differ only in transparency print
// differently.
inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name(QColor::HexArgb).toStdString();
}
