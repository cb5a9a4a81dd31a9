/*
 * Builds the bottom status bar and the widgets it holds, and keeps the status line's text rules in
 * StatusTextState, which StatusLine wraps and repaints after every change. ElidedLabel and
 * StatusLine paint through one path: control characters become spaces, then fitText shrinks or
 * cuts the line to the widget's current font and size. That path runs again on each paint and on
 * each displayedText or displayedFont query, so the answers follow resizes. statusBarFrames lays
 * the five parts out from the right edge leftwards, and the constructor places each one with flags
 * that let the text take up any change in width.
 */
#include "shell/StatusBarView.h"

#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "shell/KeyResponderView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

// Example: "A" is shown, showHint("H") saves "A"; setMessage("B") shows "B" and also makes "B" the
// snapshot, so restoreStatus ends on "B".
void StatusTextState::setMessage(const QString& text) {
    shown_ = text;
    if (hintSnapshot_) {
        hintSnapshot_ = text;
    }
}

// Example: hint "H" covers "A"; setMessageUnderHint("B") leaves "H" on screen and makes "B" the
// snapshot. Without a hint it behaves like setMessage.
void StatusTextState::setMessageUnderHint(const QString& text) {
    if (hintSnapshot_) {
        hintSnapshot_ = text;
    } else {
        shown_ = text;
    }
}

// Worked ages: 4.9 gives false, 5.0 gives true, -1 gives true; an outage the line already shows
// never returns.
bool outageTextReturns(bool recorderOutage, bool lineShowsRecorderText, double messageAgeSec) {
    return recorderOutage && !lineShowsRecorderText &&
           (messageAgeSec >= kOutageTextReturnSec || messageAgeSec < 0);
}

// Example: "A" is shown; showHint("H1") saves "A"; showHint("H2") shows "H2" but keeps "A" saved,
// not "H1".
void StatusTextState::showHint(const QString& hint) {
    if (!hintSnapshot_) {
        hintSnapshot_ = shown_;
    }
    shown_ = hint;
}

// Clearing the snapshot ends hint mode, so a later setMessageUnderHint writes straight to the
// shown text.
void StatusTextState::restoreStatus() {
    if (hintSnapshot_) {
        shown_ = *hintSnapshot_;
        hintSnapshot_.reset();
    }
}

namespace {

// Each control character and each line or paragraph separator becomes one space and the length
// stays the same, so "a\nb" reads "a b" and "\r\n" becomes two spaces.
QString singleLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return line;
}

// Uses the widget's whole size and current font and caches nothing.
FittedText fittedLine(const QWidget& widget, const QString& text) {
    return fitText(singleLine(text), widget.font(), widget.size());
}

void paintLine(QPainter& painter, const QRect& rect, const FittedText& line, const QColor& color,
               Qt::Alignment alignment) {
    painter.setPen(color);
    painter.setFont(line.font);
    // Vertical centring is always added; only the horizontal alignment comes from the caller.
    painter.drawText(rect, int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line.text);
}

QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A grey whose three channels all equal level, from 0 (black) to 1 (white).
QColor whiteLevel(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// A theme icon recoloured in one colour, or the drawn stand-in when the theme has none.
QPixmap symbolPixmap(const QString& themeName, int size, const QColor& tint,
                     const std::function<void(QPainter&, qreal)>& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = QIcon::fromTheme(themeName);
    // With a theme icon, SourceIn keeps the icon's alpha and replaces every colour it painted with
    // tint; without one, draw fills its shapes in tint with no outline.
    if (!icon.isNull()) {
        icon.paint(&painter, pixmap.rect());
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        draw(painter, size);
    }
    return pixmap;
}

// A speaker with a small exclamation badge.
void drawSpeaker(QPainter& p, qreal s) {
    // Coordinates are fractions of s: at s = 24 the body runs from x 1.92 to 12 and the badge
    // circle is 9.6 across.
    QPainterPath speaker;
    speaker.moveTo(0.08 * s, 0.36 * s);
    speaker.lineTo(0.26 * s, 0.36 * s);
    speaker.lineTo(0.50 * s, 0.14 * s);
    speaker.lineTo(0.50 * s, 0.86 * s);
    speaker.lineTo(0.26 * s, 0.64 * s);
    speaker.lineTo(0.08 * s, 0.64 * s);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.drawEllipse(QRectF(0.56 * s, 0.04 * s, 0.40 * s, 0.40 * s));
    // Clear mode punches the exclamation bar and dot out of the filled badge, leaving them
    // transparent; SourceOver is set back so later drawing blends normally.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawRect(QRectF(0.735 * s, 0.10 * s, 0.05 * s, 0.18 * s));
    p.drawRect(QRectF(0.735 * s, 0.32 * s, 0.05 * s, 0.05 * s));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A gear of eight teeth around a hole.
void drawGear(QPainter& p, qreal s) {
    const QPointF c(s / 2, s / 2);
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen steps alternate the outer radius 0.48·s (a tooth) and the inner 0.36·s (a gap), each
    // spanning π/8 centred on i·π/8; i = 0 covers −π/16 to π/16. The lineTo to each new p0 draws
    // the radial edge between radii.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal r = (i % 2 == 0 ? 0.48 : 0.36) * s;
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const QPointF p0 = c + QPointF(r * std::cos(a0), r * std::sin(a0));
        const QPointF p1 = c + QPointF(r * std::cos(a1), r * std::sin(a1));
        if (i == 0) {
            gear.moveTo(p0);
        } else {
            gear.lineTo(p0);
        }
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 0.15 * s, 0.15 * s);
    // Subtracting the hole leaves it transparent whatever fill rule drawPath uses.
    p.drawPath(gear.subtracted(hole));
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {}

void ElidedLabel::setText(const QString& text) {
    // Equal text causes no repaint.
    if (text != text_) {
        text_ = text;
        update();
    }
}

void ElidedLabel::setTextColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString ElidedLabel::displayedText() const {
    return fittedLine(*this, text_).text;
}

QFont ElidedLabel::displayedFont() const {
    return fittedLine(*this, text_).font;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLine(painter, rect(), fittedLine(*this, text_), color_, alignment_);
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {}

void StatusLine::setText(const QString& text) {
    // Repaints even when the text is unchanged.
    state_.setMessage(text);
    update();
}

void StatusLine::setTextUnderHint(const QString& text) {
    state_.setMessageUnderHint(text);
    update();
}

void StatusLine::showHint(const QString& hint) {
    state_.showHint(hint);
    update();
}

void StatusLine::restoreStatus() {
    state_.restoreStatus();
    update();
}

QString StatusLine::displayedText() const {
    return fittedLine(*this, state_.shown()).text;
}

QFont StatusLine::displayedFont() const {
    return fittedLine(*this, state_.shown()).font;
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLine(painter, rect(), fittedLine(*this, state_.shown()),
              palette().color(QPalette::WindowText), Qt::AlignLeft);
}

// The dot starts red until the display loop sets a colour.
ConnectionDot::ConnectionDot(QWidget* parent) : QWidget(parent), color_(kColorSystemRed) {}

void ConnectionDot::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
    }
}

void ConnectionDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

StatusBarFrames statusBarFrames(qreal width) {
    // Worked for width 1000: dot at 976, gear at 936, reference at 320, text width 260 starting at
    // 48. Text width is always width − 740, so it reaches zero at 740.
    const qreal dotX = width - 12 - 12;
    const qreal gearX = dotX - 10 - 30;
    const qreal referenceX = gearX - 16 - 600;
    const qreal textWidth = referenceX - 48 - 12;
    return {QRectF(10, 5, 30, 30), QRectF(48, 10, textWidth, 20), QRectF(referenceX, 10, 600, 20),
            QRectF(gearX, 5, 30, 30), QRectF(dotX, 14, 12, 12)};
}

StatusBarView::StatusBarView(qreal width, QWidget* parent) : QWidget(parent) {
    // Height stays 40; only the width comes from the caller.
    resize(qRound(width), int(kStatusBarHeight));
    const StatusBarFrames frames = statusBarFrames(width);

    speaker_ = new QLabel(this);
    speaker_->setAlignment(Qt::AlignCenter);
    speaker_->setAccessibleDescription("Status / context help");
    speaker_->setPixmap(
        symbolPixmap("audio-volume-high", 24, QColor::fromRgbF(1.0f, 0.5f, 0.0f), drawSpeaker));
    setWsHint(speaker_, QStringLiteral("Status messages appear to the right of this icon."));
    placeView(speaker_, frames.speaker);

    text_ = new StatusLine(this);
    text_->setFont(pixelFont(14));
    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, whiteLevel(0.78));
    text_->setPalette(textPalette);
    // The line starts empty.
    text_->setText(QString());
    // The text takes up every later change in width; the reference, gear and dot keep their
    // distance from the right edge.
    placeView(text_, frames.text, flexibleWidth);

    reference_ = new ElidedLabel(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    mono.setWeight(QFont::Normal);
    reference_->setFont(mono);
    reference_->setTextColor(whiteLevel(0.6));
    reference_->setAlignment(Qt::AlignRight);
    reference_->setText(QString::fromUtf8(kKeyboardReferenceText));
    setWsHint(reference_, QStringLiteral("Quick keyboard reference for the timeline."));
    placeView(reference_, frames.reference, flexibleLeftMargin);

    gear_ = new QToolButton(this);
    gear_->setAccessibleName("Settings");
    // The button never takes keyboard focus, so a click leaves focus where it was.
    gear_->setFocusPolicy(Qt::NoFocus);
    // Removes the button's border and background so only the icon shows.
    gear_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    gear_->setIconSize(QSize(22, 22));
    gear_->setIcon(QIcon(symbolPixmap("preferences-system", 22, whiteLevel(0.78), drawGear)));
    setWsHint(gear_, QStringLiteral("Open Settings \u2014 pick the recording quality."));
    // onSettingsClicked is read at click time, so it may be set after construction; unset, a click
    // does nothing.
    connect(gear_, &QToolButton::clicked, this, [this] {
        if (onSettingsClicked) {
            onSettingsClicked();
        }
    });
    placeView(gear_, frames.gear, flexibleLeftMargin);

    dot_ = new ConnectionDot(this);
    setWsHint(dot_,
              QStringLiteral("Brightdeck audio link \u2014 green when connected, red when not."));
    placeView(dot_, frames.dot, flexibleLeftMargin);
}

void StatusBarView::paintEvent(QPaintEvent*) {
    // Paints the whole bar black on each repaint, under its children.
    QPainter(this).fillRect(rect(), Qt::black);
}

StatusBarView* buildStatusBar(QWidget* root) {
    // The width is read once; later width changes reach the bar through its flexible width, not
    // through new frames.
    const qreal width = root->width();
    auto* bar = new StatusBarView(width, root);
    placeView(bar, QRectF(0, 0, width, kStatusBarHeight), flexibleWidth | flexibleTopMargin);
    return bar;
}
