#pragma once

// The black strip along the bottom of the main window: speaker icon, status line, keyboard
// reference, gear button and the playout link's connection dot.

#include "archive/Theme.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// The status line's text and the hover hint that may stand in for it. Each message
// replaces the previous one at once; nothing queues, times out or clears a message.
class StatusTextState {
public:
    const QString& shown() const { return shown_; }
    // The text a hint will give back when it goes; absent while no hint is shown.
    const std::optional<QString>& hintSnapshot() const { return hintSnapshot_; }

    // A status message. Shown at once; while a hint is shown it is also what comes back
    // when the hint goes, so a newer message is never wiped by an older one.
    void setMessage(const QString& text);
    // Text that gives the line back rather than telling something new: while a hint is shown
    // it only becomes what comes back when the hint goes; otherwise it is shown.
    void setMessageUnderHint(const QString& text);
    // The first hint of a hover saves the text it covers; later hints keep that text.
    void showHint(const QString& hint);
    // Puts the saved text back when a hint is shown; otherwise changes nothing.
    void restoreStatus();

private:
    QString shown_;
    std::optional<QString> hintSnapshot_;
};

// How long another message may stand over a running outage's text before the line gives the
// outage back.
inline constexpr double kOutageTextReturnSec = 5.0;

// Whether the recorder's outage text goes back on the status line: the recorder reports an
// outage that goes on, the line (under any hint) says something else, and that has stood for
// kOutageTextReturnSec or more. A negative age (the clock was set back) counts as long enough.
bool outageTextReturns(bool recorderOutage, bool lineShowsRecorderText, double messageAgeSec);

// One line of plain text, drawn smaller (down to 80 %) and then cut at the end with an
// ellipsis when it does not fit (fitText). Text is never read as markup; line breaks and
// other control characters show as spaces.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setTextColor(const QColor& color);
    QColor textColor() const { return color_; }
    void setAlignment(Qt::Alignment alignment);
    // The text and font as painted in the label's present size.
    QString displayedText() const;
    QFont displayedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_ = Qt::black;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

// The status line: every part of the application reports here with setText. Painted like
// an ElidedLabel in the widget's font and WindowText colour.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The text on the line now (a hint while one is shown).
    QString text() const { return state_.shown(); }
    // A status message (plain text).
    void setText(const QString& text);
    // Text that gives the line back (StatusTextState::setMessageUnderHint): a shown hint stays.
    void setTextUnderHint(const QString& text);
    // The text under any hint: what the line says once no hint is shown.
    QString message() const { return state_.hintSnapshot().value_or(state_.shown()); }
    void showHint(const QString& hint);
    void restoreStatus();
    const std::optional<QString>& hintSnapshot() const { return state_.hintSnapshot(); }
    QString displayedText() const;
    QFont displayedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusTextState state_;
};

// A filled circle; the display loop colours it after the playout link's state.
class ConnectionDot : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionDot(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    // Repaints only when the colour changes.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// The system's link colours (light appearance) and the dot's idle grey.
inline constexpr QColor kColorSystemGreen = theme_detail::rgb(52, 199, 89);
inline constexpr QColor kColorSystemRed = theme_detail::rgb(255, 59, 48);
inline constexpr QColor kColorDotIdle = theme_detail::white(0.35);

// The bar's frames (bottom-left origin, in the bar) for a bar of the given width.
struct StatusBarFrames {
    QRectF speaker, text, reference, gear, dot;
};
StatusBarFrames statusBarFrames(qreal width);

inline constexpr qreal kStatusBarHeight = 40;
inline constexpr char kKeyboardReferenceText[] =
    "Space play \u2022 \u2190\u2192 marker \u2022 [ ] selection \u2022 C clear \u2022 Ctrl+Z "
    "undo \u2022 E export \u2022 A aircheck";

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    // Builds the bar's views for a bar of the given width (the root view's width).
    explicit StatusBarView(qreal width, QWidget* parent = nullptr);

    QLabel* speaker() const { return speaker_; }
    StatusLine* statusText() const { return text_; }
    ElidedLabel* keyboardReference() const { return reference_; }
    QToolButton* settingsButton() const { return gear_; }
    ConnectionDot* connectionDot() const { return dot_; }

    // The gear button's action.
    std::function<void()> onSettingsClicked;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* speaker_;
    StatusLine* text_;
    ElidedLabel* reference_;
    QToolButton* gear_;
    ConnectionDot* dot_;
};

// Builds the status bar along the bottom of root, spanning its width and staying at the
// bottom when root is resized.
StatusBarView* buildStatusBar(QWidget* root);
