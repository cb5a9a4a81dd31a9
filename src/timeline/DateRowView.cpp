/*
 * Draws one row of the day list together with the two small painted widgets it contains. The free
 * functions compute the row's texts, its height and the fraction of the day, and the list's layout
 * uses dateRowHeight to place rows without views. build lays a row out for recording_: each label
 * is created the first time it is needed and afterwards reused or hidden, so one view can move
 * from day to day. RecordingClusterView reads the controller's input level each time it paints.
 * Clicks and menu actions go to the controller, with the day's date or a copy of the day taken
 * first, because the controller's reaction can rebind the row.
 */
#include "timeline/DateRowView.h"

#include "archive/Constants.h"
#include "archive/Theme.h"
#include "platform/TextFit.h"
#include "shell/WavestowViewController.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <cmath>

namespace {

constexpr QColor kColorWarning = theme_detail::rgb(229, 165, 64);
constexpr QColor kColorWarningText = theme_detail::rgb(197, 120, 32);
constexpr QColor kColorIdleRing = theme_detail::white(0.7);

// The font is applied only at creation; showLabel's later updates call setFittedText without one.
QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                  const QRect& frame) {
    auto* label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setGeometry(frame);
    setFittedText(label, text, font); // plain text, smaller or cut where it would not fit
    return label;
}

// Parses in base 10 and returns nullopt for anything that is not a whole number, so "07" gives 7
// and "7a" gives nothing.
std::optional<int> wholeNumber(const QString& piece) {
    bool ok = false;
    const int value = piece.toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// "13:30" gives 13 × 3600 + 30 × 60 = 48600 seconds over kSecondsInDay. SkipEmptyParts makes
// "13::30" read the same. Any other shape or a non-number gives 0, which paintEvent treats as no
// progress, and a negative value such as "-1:00" clamps to 0.
double parseFractionOfDay(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return 0;
    }
    const auto hours = wholeNumber(pieces[0]);
    const auto minutes = wholeNumber(pieces[1]);
    if (!hours || !minutes) {
        return 0;
    }
    const double fraction = (double(*hours) * 3600 + double(*minutes) * 60) / kSecondsInDay;
    return std::clamp(fraction, 0.0, 1.0);
}

QString dateRowMainText(const DailyRecording& day) {
    return QString::fromStdString(day.date) + QLatin1Char(' ') +
           QString::fromStdString(day.dayOfWeek);
}

QString dateRowMetaText(const DailyRecording& day) {
    return QString::fromStdString(day.recorded) + QStringLiteral(" recorded \u00B7 ") +
           QString::number(day.markerCount) + QStringLiteral(" markers");
}

// 1 gives "expires in 1 day"; 0 or 3 gives "days".
QString dateRowExpiryText(int days) {
    return QStringLiteral("expires in ") + QString::number(days) + QStringLiteral(" day") +
           (days == 1 ? QString() : QStringLiteral("s"));
}

int dateRowHeight(const DailyRecording& day) {
    // A row with both a warning and an expiry is 97 high, and a plain row 61. build sizes the view
    // from this same function, so a view matches the place dateRowTops gave its row.
    return 61 + (day.warning ? 18 : 0) + (day.expiresInDays ? 18 : 0);
}

IndicatorLook indicatorLook(bool liveAndRecording, bool hasWarning) {
    // A live recording outranks a warning. The idle look is an empty dot with a 1-point ring.
    if (liveAndRecording) {
        return {kColorRec, 0};
    }
    if (hasWarning) {
        return {kColorWarning, 0};
    }
    return {Qt::transparent, 1};
}

// ---- IndicatorDot ----------------------------------------------------------------------

IndicatorDot::IndicatorDot(QWidget* parent) : QWidget(parent), look_{Qt::transparent, 1} {}

void IndicatorDot::setLook(const IndicatorLook& look) {
    look_ = look;
    update();
}

void IndicatorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insets the ellipse by half the ring's width, so the stroke stays inside the widget.
    const QRectF dot = QRectF(rect()).adjusted(look_.border / 2, look_.border / 2,
                                               -look_.border / 2, -look_.border / 2);
    painter.setBrush(look_.fill);
    painter.setPen(look_.border > 0 ? QPen(kColorIdleRing, look_.border) : QPen(Qt::NoPen));
    painter.drawEllipse(dot);
}

// ---- RecordingClusterView -------------------------------------------------------------------

RecordingClusterView::RecordingClusterView(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the lamps to the row beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Each lamp is tested against its own threshold on its own.
std::array<bool, 3> RecordingClusterView::litLamps(float levelDb) {
    // Comparisons with a level that is not a number are all false.
    return {levelDb >= kThresholdLow, levelDb >= kThresholdMed, levelDb >= kThresholdHot};
}

// Only schedules a repaint; the level itself is read in paintEvent.
void RecordingClusterView::updateLevels() {
    update();
}

void RecordingClusterView::paintEvent(QPaintEvent*) {
    if (!controller) {
        return;
    }
    // The level is read once, atomically, for all three lamps.
    const std::array<bool, 3> lit = litLamps(controller->recordingInputDb.load());
    const QColor colors[3] = {kColorLEDLow, kColorLEDMed, kColorLEDHot};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The lamps sit on the vertical middle; this view is drawn top-left.
    const double y = height() / 2.0 - 3.5;
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(lit[i] ? colors[i] : kColorLEDOff);
        // Lamps 7 wide at 12-point steps start at x 0, 12 and 24, ending at 31 inside the 38-wide
        // cluster.
        painter.drawEllipse(QRectF(12.0 * i, y, 7, 7));
    }
}

// ---- DateRowView ---------------------------------------------------------------------------

DateRowView::DateRowView(const DailyRecording& recording, WavestowViewController* controller,
                         QWidget* parent)
    : QWidget(parent), controller(controller), recording_(recording) {
    // The height of 60 lasts only until build resizes the row to dateRowHeight.
    setGeometry(0, 0, int(kDateListWidth), 60);
    build();
}

void DateRowView::setRecording(const DailyRecording& recording) {
    recording_ = recording;
    build();
    update();
}

// Lays the row out for recording_. A row is reused for other days as the list scrolls: the
// parts a day does not show are hidden, not deleted (the row may be inside its own click).
void DateRowView::build() {
    // The indicator is made once; later builds only change its look.
    if (!indicator_) {
        indicator_ = new IndicatorDot(this);
        indicator_->setGeometry(14, 16, 12, 12);
    }
    // build always shows the not-recording look; updateRecordingIndicator applies the recording
    // state afterwards.
    indicator_->setLook(indicatorLook(false, recording_.warning.has_value()));

    // On today's row the day's text ends 4 points before the tag, so the two never overlap.
    const QRect tagFrame(162, 11, 60, 16);
    // Today's text is 162 − 4 − 34 = 124 wide; other days get 200.
    const int mainWidth = recording_.live ? tagFrame.left() - 4 - 34 : 200;
    showLabel(mainLabel_, dateRowMainText(recording_), systemFont(15, QFont::DemiBold), kColorTitle,
              QRect(34, 9, mainWidth, 20));
    if (recording_.live) {
        showLabel(liveTag_, QStringLiteral("TODAY"), systemFont(11, QFont::Bold),
                  theme_detail::white(0.45), tagFrame);
        if (!cluster_) {
            cluster_ = new RecordingClusterView(this);
            cluster_->setGeometry(230, 11, 38, 16);
        }
        // Set on every build, because a reused cluster may come from a row built for another
        // controller pointer.
        cluster_->controller = controller;
        cluster_->setVisible(true);
    } else {
        hidePart(liveTag_);
        hidePart(cluster_);
    }
    showLabel(metaLabel_, dateRowMetaText(recording_), systemFont(13), theme_detail::white(0.4),
              QRect(34, 31, 240, 18));
    // y is the next free line: 51, or 69 after a warning, and the expiry label goes there.
    int y = 51;
    if (recording_.warning) {
        showLabel(warnLabel_,
                  QStringLiteral("\u26A0 ") + QString::fromStdString(*recording_.warning),
                  systemFont(13, QFont::Medium), kColorWarningText, QRect(34, 51, 240, 18));
        y = 69;
    } else {
        hidePart(warnLabel_);
    }
    if (recording_.expiresInDays) {
        showLabel(expiresLabel_, dateRowExpiryText(*recording_.expiresInDays),
                  italicVariantOf(systemFont(12)), theme_detail::white(0.55),
                  QRect(34, y, 200, 18));
        y += 18;
    } else {
        hidePart(expiresLabel_);
    }
    // Sized from dateRowHeight rather than y, so the height is always the one the list laid out.
    resize(width(), dateRowHeight(recording_));
}

void DateRowView::showLabel(QLabel*& label, const QString& text, const QFont& font,
                            const QColor& color, const QRect& frame) {
    if (!label) {
        label = makeLabel(this, text, font, color, frame);
    } else {
        label->setGeometry(frame);
        // Text that is already shown is not set again.
        if (fullText(label) != text) {
            setFittedText(label, text);
        }
    }
    label->setVisible(true);
}

// A part never created is null and has nothing to hide.
void DateRowView::hidePart(QWidget* part) {
    if (part) {
        part->setVisible(false);
    }
}

// Only the meta text and the paint (the day's progress bar) are refreshed; the other labels and
// the height stay as build left them.
void DateRowView::updateLive(const DailyRecording& recording) {
    recording_ = recording;
    if (metaLabel_) {
        setFittedText(metaLabel_, dateRowMetaText(recording_));
    }
    update();
}

void DateRowView::updateRecordingIndicator() {
    if (!indicator_) {
        return;
    }
    // Only today's row can show the recording look.
    const bool recording = recording_.live && controller && controller->isRecording;
    indicator_->setLook(indicatorLook(recording, recording_.warning.has_value()));
}

void DateRowView::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QMenu* DateRowView::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    if (recording_.live) {
        // A start still under way (its input opening, or waiting for a sound server) is
        // stopped as a recording is. The item does what it says even when the recorder has
        // moved on while the menu was open: a stop that finds nothing under way does nothing.
        const bool stops = controller && (controller->isRecording ||
                                          controller->recorderSnapshot().isStartUnderway);
        QAction* toggle = menu->addAction(stops ? QStringLiteral("Stop Recording")
                                                : QStringLiteral("Start Recording"));
        // stops is fixed when the menu is built, so the action does what its title said.
        connect(toggle, &QAction::triggered, this, [this, stops] {
            if (!controller) {
                return;
            }
            if (stops) {
                controller->stopRecordingFromMenu();
            } else {
                controller->startRecordingFromMenu();
            }
        });
        menu->addSeparator();
    }
    QAction* remove = menu->addAction(
        QStringLiteral("Delete ") + QString::fromStdString(recording_.date) + QStringLiteral(" (") +
        QString::fromStdString(recording_.dayOfWeek) + QStringLiteral(")\u2026"));
    connect(remove, &QAction::triggered, this, &DateRowView::menuDeleteRequested);
    return menu;
}

void DateRowView::menuDeleteRequested() {
    if (controller) {
        // The deletion renders the list again, which may give this row another day: work on
        // a copy.
        const DailyRecording day = recording_;
        controller->deleteRecording(day);
    }
}

void DateRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (selected_) {
        painter.fillRect(rect(), kColorDateSelected);
    }
    // A 1-point separator along the bottom edge, drawn on every row.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), kColorDateListSep);
    if (recording_.live) {
        const double fraction = parseFractionOfDay(QString::fromStdString(recording_.recorded));
        // A fraction of 0, from midnight or an unreadable time, draws no bar.
        if (fraction > 0) {
            painter.fillRect(QRectF(0, 0, fraction * width(), 2), kColorDayProgress);
        }
    }
}

void DateRowView::mousePressEvent(QMouseEvent* event) {
    // A right click opens the row's menu and never loads the day.
    if (event->button() != Qt::LeftButton) {
        // Ignoring the press lets it propagate; the menu comes from contextMenuEvent instead.
        event->ignore();
        return;
    }
    event->accept();
    if (controller) {
        // Loading renders the list again, which may give this row another day.
        const QString date = QString::fromStdString(recording_.date);
        controller->dateRowClicked(date);
    }
}

void DateRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // The menu frees itself once closed; popup returns at once rather than waiting for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
