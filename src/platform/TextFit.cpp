/*
 * Fits a label's or button's text to the room its widget gives it, shrinking the font and then
 * eliding the text. setFittedText hangs a TextFitKeeper on the widget as a direct child QObject;
 * the keeper stores the full text and font, watches the widget's Resize and Show events, and on
 * each runs fitText with the widget's text room and writes the result back through setFont and
 * setText. Later calls and fullText find that same keeper, so the full text and font outlive what
 * the widget shows.
 */
#include "platform/TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool fits(const QFont& font, const QString& text, const QSizeF& frame) {
    const QFontMetricsF metrics(font);
    // The advance is rounded up, so a text a fraction of a pixel too wide does not fit. A frame
    // height of 0 or less means only the width is checked.
    if (std::ceil(metrics.horizontalAdvance(text)) > frame.width()) {
        return false;
    }
    return frame.height() <= 0 || metrics.height() <= frame.height();
}

// The room a button gives its text: its size less what the style puts around the text
// (frame, margins and icon of a push button; the indicator of a check box or radio button,
// whose height is not looked at).
QSizeF textRoom(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    QStyle::ContentsType type = QStyle::CT_PushButton;
    if (qobject_cast<const QCheckBox*>(button)) {
        type = QStyle::CT_CheckBox;
    } else if (qobject_cast<const QRadioButton*>(button)) {
        type = QStyle::CT_RadioButton;
    }
    QSize contents(0, 0);
    if (type == QStyle::CT_PushButton) {
        if (const auto* push = qobject_cast<const QPushButton*>(button)) {
            if (push->autoDefault()) {
                option.features |= QStyleOptionButton::AutoDefaultButton;
            }
            if (push->isFlat()) {
                option.features |= QStyleOptionButton::Flat;
            }
        }
        if (!button->icon().isNull()) {
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            contents.setWidth(button->iconSize().width() + 4); // as the push button lays it out
        }
    }
    // around is the size of a button holding only the icon (or nothing), so the button's width
    // less around leaves the text's width; for the height only the decoration is subtracted, since
    // the text sits beside the icon.
    const QSize around = button->style()->sizeFromContents(type, &option, contents, button);
    const qreal height = type == QStyle::CT_PushButton
                             ? button->height() - (around.height() - contents.height())
                             : 0;
    return QSizeF(button->width() - around.width(), height);
}

QSizeF textRoom(const QLabel* label) {
    // The margin lies on both sides of each axis, hence twice.
    const int margin = 2 * label->margin();
    return QSizeF(label->contentsRect().width() - margin, label->contentsRect().height() - margin);
}

// Remembers a widget's full text and font and fits them again at every resize.
class TextFitKeeper final : public QObject {
public:
    TextFitKeeper(QWidget* widget, std::function<void(const FittedText&)> show,
                  std::function<QSizeF()> room)
        : QObject(widget), show_(std::move(show)), room_(std::move(room)) {
        widget->installEventFilter(this);
    }
    void set(const QString& text, const QFont& font) {
        // fitted_ starts false, so the first call always fits, even when its text and font equal
        // the defaults text_ and font_ start with.
        if (fitted_ && text == text_ && font == font_) {
            return; // sizes are followed by the resize events
        }
        fitted_ = true;
        text_ = text;
        font_ = font;
        refit();
    }
    const QString& text() const { return text_; }
    const QFont& font() const { return font_; }

    static TextFitKeeper* of(const QWidget* widget) {
        // Only direct children are searched, so a keeper of a child widget is never taken for this
        // widget's.
        return widget->findChild<TextFitKeeper*>(QString(), Qt::FindDirectChildrenOnly);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            refit();
        }
        // Returning false lets the widget handle the event too.
        return false;
    }

private:
    // A widget not on screen keeps its whole text; it is fitted once shown, at its size then.
    void refit() {
        auto* widget = static_cast<QWidget*>(parent());
        show_(widget->isVisible() ? fitText(text_, font_, room_()) : FittedText{font_, text_});
    }

    std::function<void(const FittedText&)> show_;
    std::function<QSizeF()> room_;
    QString text_;
    QFont font_;
    bool fitted_ = false;
};

template <typename Widget>
void keepFitted(Widget* widget, const QString& text, const QFont& font,
                std::function<QSizeF()> room) {
    TextFitKeeper* keeper = TextFitKeeper::of(widget);
    if (!keeper) {
        keeper = new TextFitKeeper(
            widget,
            [widget](const FittedText& fitted) {
                // Only what differs is set, so a refit giving the same font and text leaves the
                // widget untouched.
                if (widget->font() != fitted.font) {
                    widget->setFont(fitted.font);
                }
                if (widget->text() != fitted.text) {
                    widget->setText(fitted.text);
                }
            },
            std::move(room));
    }
    keeper->set(text, font);
}

} // namespace

FittedText fitText(const QString& text, const QFont& font, const QSizeF& frame) {
    const bool inPixels = font.pixelSize() > 0;
    const qreal given = inPixels ? font.pixelSize() : font.pointSizeF();
    const qreal step = inPixels ? 1.0 : 0.5;
    const qreal smallest = given * kSmallestTextScale;
    QFont candidate = font;
    // The 1e-9 slack keeps the exact 80 % size in range despite rounding: 10 pt tries 10, 9.5, 9,
    // 8.5 and 8; 13 px tries 13, 12 and 11, as 10 is below 10.4. A font with no positive size
    // skips the loop and is elided as given.
    for (qreal size = given; given > 0 && size >= smallest - 1e-9; size -= step) {
        candidate = font;
        if (inPixels) {
            candidate.setPixelSize(int(size));
        } else {
            candidate.setPointSizeF(size);
        }
        if (fits(candidate, text, frame)) {
            return {candidate, text};
        }
    }
    // candidate is the last size tried, the smallest; a negative frame width is treated as 0.
    return {candidate, QFontMetricsF(candidate).elidedText(text, Qt::ElideRight,
                                                           std::max(0.0, frame.width()))};
}

void setFittedText(QLabel* label, const QString& text, const QFont& font) {
    // Plain text keeps an elided or given text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    keepFitted(label, text, font, [label] { return textRoom(label); });
}

void setFittedText(QAbstractButton* button, const QString& text, const QFont& font) {
    keepFitted(button, text, font, [button] { return textRoom(button); });
}

void setFittedText(QLabel* label, const QString& text) {
    const TextFitKeeper* keeper = TextFitKeeper::of(label);
    setFittedText(label, text, keeper ? keeper->font() : label->font());
}

void setFittedText(QAbstractButton* button, const QString& text) {
    const TextFitKeeper* keeper = TextFitKeeper::of(button);
    setFittedText(button, text, keeper ? keeper->font() : button->font());
}

QString fullText(const QLabel* label) {
    const TextFitKeeper* keeper = TextFitKeeper::of(label);
    return keeper ? keeper->text() : label->text();
}

QString fullText(const QAbstractButton* button) {
    const TextFitKeeper* keeper = TextFitKeeper::of(button);
    return keeper ? keeper->text() : button->text();
}
