#pragma once

// Texts drawn into fixed frames. The frames were sized for a narrower font than a Linux
// desktop has, so a text that would cross its frame is drawn smaller, down to 80 % of its
// given size, and only then cut at the end with an ellipsis.

#include <QFont>
#include <QSizeF>
#include <QString>

class QAbstractButton;
class QLabel;

// The smallest size a text is drawn at, as a share of its given size.
inline constexpr double kSmallestTextScale = 0.8;

struct FittedText {
    QFont font;   // the given font, or the same font at a smaller size
    QString text; // the given text, or its start followed by an ellipsis
};

// The font and text that fit a frame: the given font when the text fits; else the font one
// step smaller at a time (1 pixel, or half a point for a font sized in points) down to 80 %
// of its size, the first size at which the text fits; else the smallest such size with the
// text elided at the end. The text fits when its advance is no wider than the frame and,
// when the frame's height is above 0, its line no taller.
FittedText fitText(const QString& text, const QFont& font, const QSizeF& frame);

// Shows text on a label or button in font, fitted to the room the widget gives its text, and
// fits it again whenever the widget is resized or shown (a widget not on screen holds the
// whole text in the given font). A label shows it as plain text.
void setFittedText(QLabel* label, const QString& text, const QFont& font);
void setFittedText(QAbstractButton* button, const QString& text, const QFont& font);
// A new text in the font given before (the widget's font when none was).
void setFittedText(QLabel* label, const QString& text);
void setFittedText(QAbstractButton* button, const QString& text);
// The text given to setFittedText (the widget's own text when none was).
QString fullText(const QLabel* label);
QString fullText(const QAbstractButton* button);
