/*
 * Holds small widgets and helpers for the tab. One is a label that lets clicks through; another is
 * a handle that resizes the summary area by dragging; there is also a plain filled box. Two
 * helpers cover button symbols: one sets a symbol title that falls back to a style icon, and one
 * draws a check mark in the palette's text colour. The handle records the pointer's upward window
 * height and the controller's actionBarHeight at the press. Each move derives a clamped height
 * from that start, writes it to the controller and re-lays out the tab. The release stores the
 * final height in the application settings.
 */
#include "timeline/TabWidgets.h"

#include "archive/Constants.h"
#include "platform/Settings.h"
#include "shell/WavestowViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <optional>

PassThroughLabel::PassThroughLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double draggedActionBarHeight(double startHeight, double dy) {
    // The result is clamped to kSummaryBarHeight..kSummaryBarHeightMax, whatever the drag.
    return std::max(kSummaryBarHeight, std::min(kSummaryBarHeightMax, startHeight + dy));
}

bool actionBarHeightChanged(double newHeight, double currentHeight) {
    // Moves that leave the clamped height where it is, such as dragging further past a limit,
    // cause no new layout.
    return std::abs(newHeight - currentHeight) > 0.1;
}

ActionBarResizeHandle::ActionBarResizeHandle(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeVerCursor);
}

namespace {
// The pointer's height in its window, measured upwards.
double windowYUp(const QWidget* view, const QMouseEvent* event) {
    const QWidget* window = view->window();
    // Upward values make a move up give a positive dy and a taller bar. Window coordinates do not
    // depend on where the handle itself sits, so re-laying out the tab during the drag does not
    // disturb dy.
    return window->height() - view->mapTo(window, event->position()).y();
}
} // namespace

void ActionBarResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (!controller || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = true;
    dragStartWindowY_ = windowYUp(this, event);
    dragStartHeight_ = controller->actionBarHeight;
    event->accept();
}

void ActionBarResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!controller || !dragging_) {
        return;
    }
    // dy is measured from the press, not from the last move. Example: a start height of 100 and a
    // pointer 30 points higher gives 130. Clamping at a limit therefore loses nothing when the
    // pointer comes back.
    const double dy = windowYUp(this, event) - dragStartWindowY_;
    const double height = draggedActionBarHeight(dragStartHeight_, dy);
    if (actionBarHeightChanged(height, controller->actionBarHeight)) {
        controller->actionBarHeight = height;
        controller->layOutLogsTab();
    }
}

void ActionBarResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!controller || !dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    // The height is saved once, at the end of the drag, rather than on every move.
    QSettings settings = appSettings();
    settings.setValue(kActionBarHeightKey, double(controller->actionBarHeight));
}

FilledBox::FilledBox(const QColor& fill, QWidget* parent, double cornerRadius)
    : QWidget(parent), fill_(fill), cornerRadius_(cornerRadius) {}

void FilledBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Antialiasing is needed only for rounded corners; a radius of 0 draws a plain rectangle.
    painter.setRenderHint(QPainter::Antialiasing, cornerRadius_ > 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

namespace {
// Maps each of four transport symbols to the style's media icon. Any other symbol gives nullopt.
std::optional<QStyle::StandardPixmap> mediaIconFor(const QString& symbol) {
    if (symbol == QStringLiteral("\u23EE")) {
        return QStyle::SP_MediaSkipBackward;
    }
    if (symbol == QStringLiteral("\u23ED")) {
        return QStyle::SP_MediaSkipForward;
    }
    if (symbol == QStringLiteral("\u25B6")) {
        return QStyle::SP_MediaPlay;
    }
    if (symbol == QStringLiteral("\u23F8")) {
        return QStyle::SP_MediaPause;
    }
    return std::nullopt;
}
} // namespace

void setSymbolTitle(QAbstractButton* button, const QString& symbol) {
    const QFontMetrics metrics(button->font());
    // Every character must be in the button's font for the symbol to be shown as text.
    const bool drawable =
        std::all_of(symbol.begin(), symbol.end(), [&](QChar ch) { return metrics.inFont(ch); });
    // The icon is used only when the font lacks a character and the symbol has a media icon. An
    // unknown symbol stays as text even if it cannot be drawn.
    const auto icon = drawable ? std::nullopt : mediaIconFor(symbol);
    button->setAccessibleName(symbol);
    if (icon) {
        button->setText(QString());
        button->setIcon(button->style()->standardIcon(*icon));
        button->setIconSize(QSize(18, 18));
    } else {
        // Each branch clears what the other sets, so switching a button between text and icon
        // leaves nothing stale behind.
        button->setIcon(QIcon());
        button->setText(symbol);
    }
}

// The proxy wraps a fresh style made from the current application style's name.
CheckMarkTintStyle::CheckMarkTintStyle() : QProxyStyle(QApplication::style()->name()) {}

void CheckMarkTintStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                       QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Anything other than a checked check-box indicator given a button option is drawn unchanged.
    if (element != PE_IndicatorCheckBox || !button || !(button->state & State_On)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The empty box as the style draws it, then the mark over it.
    QStyleOptionButton empty = *button;
    // Clearing State_On and setting State_Off makes the base style draw the empty box, with no
    // mark of its own under the custom one.
    empty.state = (empty.state & ~State_On) | State_Off;
    QProxyStyle::drawPrimitive(element, &empty, painter, widget);

    const QRectF box = QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double side = std::min(box.width(), box.height());
    // Example: a 16-point indicator, inset by half a point on each side, gives side 15 and pad
    // 3.25. The mark runs from the middle of the left side down to 42% across near the bottom,
    // then up to the top right. The pen is 2.4 wide, within its 1.5..3 clamp.
    const double pad = 1.0 + side * 0.15;
    QPainterPath mark;
    mark.moveTo(box.left() + pad, box.top() + side * 0.5);
    mark.lineTo(box.left() + side * 0.42, box.top() + side - pad);
    mark.lineTo(box.left() + side - pad, box.top() + pad);
    // save and restore keep the antialiasing hint, pen and brush from reaching later drawing with
    // this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(button->palette.color(QPalette::Text), std::clamp(side * 0.16, 1.5, 3.0),
                         Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(mark);
    painter->restore();
}
