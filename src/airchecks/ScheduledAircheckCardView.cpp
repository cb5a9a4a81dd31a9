/*
 * Builds and runs the editor panel for one scheduled aircheck card. The constructor sizes the
 * panel, creates every control with its text, hint and frame in buildControls, then fills them
 * through updateFrom. Each control's handler writes the edit into the editor's own card and hands
 * it on through reportChange to onChange, while the remove and add buttons only call onRemove and
 * onAddBelow. Controls are set from the card only by updateFrom, noteLastRun and showMode, none of
 * which reports. paintEvent draws the white rounded border behind the controls.
 */
#include "airchecks/ScheduledAircheckCardView.h"

#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <optional>

namespace {

// Starts from the default application font and sets the size in pixels rather than points.
QFont systemFont(int size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// Black with alpha 128 of 255 is about half transparent; the tertiary colour, alpha 66, is lighter
// still.
const QColor kSecondaryLabelColor(0, 0, 0, 128);
const QColor kTertiaryLabelColor(0, 0, 0, 66);
const QColor kCardBorderColor = QColor::fromRgbF(0.85f, 0.85f, 0.85f);

// With no colour the label keeps its palette's text colour. The label is a child of parent, which
// owns it.
QLabel* caption(QWidget* parent, const QString& text, const QRectF& frame, const QFont& font,
                const std::optional<QColor>& color, const QString& hint) {
    auto* label = new QLabel(parent);
    setFittedText(label, text, font); // plain text, smaller or cut where it would not fit
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    setWsHint(label, hint);
    placeView(label, frame);
    return label;
}

// Item index equals hour, "00:00" at 0 to "23:00" at 23, so the handlers take currentIndex
// directly as the hour.
QComboBox* hourPop(QWidget* parent, const QRectF& frame, const QString& hint) {
    auto* pop = new QComboBox(parent);
    for (int hour = 0; hour < 24; ++hour) {
        pop->addItem(QString::asprintf("%02d:00", hour));
    }
    pop->setFont(systemFont(16));
    setWsHint(pop, hint);
    placeView(pop, frame);
    return pop;
}

// The "−" and "+" buttons are round, 42 points across.
QPushButton* circularButton(QWidget* parent, const QString& title, const QRectF& frame,
                            const QString& hint) {
    // A border radius of 21px is half the 42-point frame, which makes the button round.
    auto* button = new QPushButton(parent);
    setFittedText(button, title, systemFont(20, QFont::Bold));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid rgb(190, 190, 190); border-radius: 21px;"
                       " background: white; }"
                       " QPushButton:pressed { background: rgb(225, 225, 225); }"));
    setWsHint(button, hint);
    placeView(button, frame);
    return button;
}

// Index i stands for day i + 1, matching daysOfWeek's 1 = Monday to 7 = Sunday.
const char* const kDayTitles[7] = {"M", "T", "W", "T", "F", "S", "S"};
const char* const kDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};

} // namespace

// Only an empty date counts as never run; any other text is shown as stored.
QString lastRunText(const QString& lastRunDate) {
    return lastRunDate.isEmpty() ? QStringLiteral("Has not run yet.")
                                 : QStringLiteral("Last exported: ") + lastRunDate;
}

// buildControls must come before updateFrom, which writes into the controls it creates.
ScheduledAircheckCardView::ScheduledAircheckCardView(const ScheduledAircheckCard& card,
                                                     WavestowViewController* controller,
                                                     QWidget* parent)
    : QWidget(parent), card(card), controller(controller) {
    resize(kWidth, kHeight);
    buildControls();
    updateFrom(card);
}

void ScheduledAircheckCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kCardBorderColor, 1));
    painter.setBrush(Qt::white);
    // Inset by half a pixel so the 1-pixel pen lies on pixel centres and the whole border stays
    // inside the widget; the corners have radius 8.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void ScheduledAircheckCardView::buildControls() {
    titleField_ = new QLineEdit(this);
    titleField_->setPlaceholderText(QStringLiteral("Aircheck name"));
    titleField_->setFont(systemFont(21, QFont::DemiBold));
    setWsHint(titleField_,
              QStringLiteral("Name for this aircheck \u2014 also used in the saved filename."));
    placeView(titleField_, QRectF(18, 252, 360, 36));
    // editingFinished comes on Return and when focus leaves, which is why titleChanged ignores an
    // unchanged text.
    connect(titleField_, &QLineEdit::editingFinished, this, [this] { titleChanged(); });

    activeCheck_ = new QCheckBox(this);
    setFittedText(activeCheck_, QStringLiteral("Active"), systemFont(18, QFont::Medium));
    setWsHint(activeCheck_,
              QStringLiteral("Turn this aircheck rule on or off. Off pauses without deleting."));
    placeView(activeCheck_, QRectF(435, 255, 120, 30));
    connect(activeCheck_, &QCheckBox::clicked, this, [this] { activeToggled(); });

    caption(this, QStringLiteral("Days:"), QRectF(18, 198, 66, 27), systemFont(18, QFont::Medium),
            kSecondaryLabelColor,
            QStringLiteral("Which days of the week to capture this aircheck on."));
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox(this);
        setFittedText(box, QString::fromLatin1(kDayTitles[i]), systemFont(16, QFont::Medium));
        setWsHint(box, QStringLiteral("Capture this aircheck on ") +
                           QString::fromLatin1(kDayNames[i]) + QStringLiteral("."));
        // Boxes are 54 wide every 57 points, so the seventh starts at 432 and ends at 486.
        placeView(box, QRectF(90 + 57 * i, 198, 54, 30));
        const int day = i + 1;
        connect(box, &QCheckBox::clicked, this, [this, box, day] { dayToggled(box, day); });
        dayChecks_.push_back(box);
    }

    caption(this, QStringLiteral("Hours:"), QRectF(18, 144, 66, 27), systemFont(18, QFont::Medium),
            kSecondaryLabelColor, QStringLiteral("Start and end hours of the daypart to capture."));
    const QString startHint = QStringLiteral("First hour of the aircheck window (inclusive).");
    caption(this, QStringLiteral("Start"), QRectF(90, 144, 60, 27), systemFont(16), std::nullopt,
            startHint);
    // The two pops do not limit each other, so the editor can report an endHour below startHour;
    // isReady is where that is caught.
    startHourPop_ = hourPop(this, QRectF(150, 138, 114, 36), startHint);
    connect(startHourPop_, &QComboBox::activated, this, [this] { startHourChanged(); });
    const QString endHint = QStringLiteral("Last hour of the aircheck window (inclusive).");
    caption(this, QStringLiteral("End"), QRectF(282, 144, 48, 27), systemFont(16), std::nullopt,
            endHint);
    endHourPop_ = hourPop(this, QRectF(330, 138, 114, 36), endHint);
    connect(endHourPop_, &QComboBox::activated, this, [this] { endHourChanged(); });

    caption(this, QStringLiteral("Mode:"), QRectF(18, 90, 66, 27), systemFont(18, QFont::Medium),
            kSecondaryLabelColor,
            QStringLiteral("Which marker spans to include in the saved MP3."));
    liveRadio_ = new QRadioButton(this);
    setFittedText(liveRadio_, QStringLiteral("Live DJ"), systemFont(16));
    setWsHint(liveRadio_, QStringLiteral("Capture only the moments the live mic was open."));
    placeView(liveRadio_, QRectF(90, 87, 135, 30));
    connect(liveRadio_, &QRadioButton::clicked, this, [this] { modeChanged(liveRadio_); });
    vtRadio_ = new QRadioButton(this);
    setFittedText(vtRadio_, QStringLiteral("Voicetracks"), systemFont(16));
    setWsHint(vtRadio_, QStringLiteral("Capture only the pre-recorded voicetrack moments."));
    placeView(vtRadio_, QRectF(234, 87, 180, 30));
    connect(vtRadio_, &QRadioButton::clicked, this, [this] { modeChanged(vtRadio_); });

    // Starts with no text; updateFrom fills it through showLastRun.
    lastRunLabel_ =
        caption(this, QString(), QRectF(18, 21, 390, 24), systemFont(16), kTertiaryLabelColor,
                QStringLiteral("Most recent date this aircheck was exported."));

    removeBtn_ = circularButton(this, QStringLiteral("\u2212"), QRectF(462, 15, 42, 42),
                                QStringLiteral("Remove this aircheck card."));
    connect(removeBtn_, &QPushButton::clicked, this, [this] { removeClicked(); });
    addBtn_ = circularButton(this, QStringLiteral("+"), QRectF(510, 15, 42, 42),
                             QStringLiteral("Add another aircheck card below this one."));
    connect(addBtn_, &QPushButton::clicked, this, [this] { addClicked(); });
}

// The card is stored first because showMode and showLastRun read it. Cursor position 0 shows the
// start of a long name.
void ScheduledAircheckCardView::updateFrom(const ScheduledAircheckCard& from) {
    card = from;
    titleField_->setText(card.label);
    titleField_->setCursorPosition(0);
    activeCheck_->setChecked(card.active);
    for (size_t i = 0; i < dayChecks_.size(); ++i) {
        const int day = int(i) + 1;
        // Weekday numbers outside 1 to 7 tick no box but stay in the copy and are reported with
        // later edits.
        dayChecks_[i]->setChecked(std::find(card.daysOfWeek.begin(), card.daysOfWeek.end(), day) !=
                                  card.daysOfWeek.end());
    }
    // Clamping only affects the display: a stored startHour of 30 shows "23:00" while the copy
    // keeps 30 until the user picks an hour.
    startHourPop_->setCurrentIndex(std::clamp(card.startHour, 0, 23));
    endHourPop_->setCurrentIndex(std::clamp(card.endHour, 0, 23));
    showMode();
    showLastRun();
}

// Does not call onChange; the rest of the copy is untouched.
void ScheduledAircheckCardView::noteLastRun(const QString& lastRunDate) {
    card.lastRunDate = lastRunDate;
    showLastRun();
}

// Every handler tests its callback before calling it, so after this the editor's clicks and edits
// reach no one outside it.
void ScheduledAircheckCardView::clearCallbacks() {
    onChange = nullptr;
    onAddBelow = nullptr;
    onRemove = nullptr;
}

void ScheduledAircheckCardView::showLastRun() {
    setFittedText(lastRunLabel_, lastRunText(card.lastRunDate));
}

void ScheduledAircheckCardView::showMode() {
    // The two are one exclusive group: checking one unchecks the other.
    if (card.mode == QLatin1String(kModeLiveMic)) {
        liveRadio_->setChecked(true);
    } else {
        vtRadio_->setChecked(true);
    }
}

void ScheduledAircheckCardView::reportChange() {
    if (onChange) {
        // A copy: the callback may rebuild the column and delete this editor later on.
        const ScheduledAircheckCard reported = card;
        onChange(reported);
    }
}

void ScheduledAircheckCardView::titleChanged() {
    // Compared with the copy's label untrimmed; a changed text is stored exactly as typed.
    if (titleField_->text() == card.label) {
        return; // focus left without an edit
    }
    card.label = titleField_->text();
    reportChange();
}

void ScheduledAircheckCardView::activeToggled() {
    card.active = activeCheck_->isChecked();
    reportChange();
}

void ScheduledAircheckCardView::dayToggled(QCheckBox* sender, int day) {
    auto& days = card.daysOfWeek;
    if (sender->isChecked()) {
        // The guard keeps a day from being added twice.
        if (std::find(days.begin(), days.end(), day) == days.end()) {
            days.push_back(day);
        }
    } else {
        days.erase(std::remove(days.begin(), days.end(), day), days.end());
    }
    // Sorting keeps the list ascending, so checking Sunday then Monday gives [1, 7], and the first
    // toggle also orders an unsorted stored list.
    std::sort(days.begin(), days.end());
    reportChange();
}

void ScheduledAircheckCardView::startHourChanged() {
    // The index is the hour because each pop lists 00:00 to 23:00 in order.
    card.startHour = startHourPop_->currentIndex();
    reportChange();
}

void ScheduledAircheckCardView::endHourChanged() {
    card.endHour = endHourPop_->currentIndex();
    reportChange();
}

void ScheduledAircheckCardView::modeChanged(QRadioButton* sender) {
    // Any sender other than liveRadio_ means voicetracks; the change is reported even when
    // card.mode already held that value.
    card.mode = QString::fromLatin1(sender == liveRadio_ ? kModeLiveMic : kModeVoicetracked);
    showMode();
    reportChange();
}

void ScheduledAircheckCardView::removeClicked() {
    // The editor removes or adds nothing itself; the owner decides through the callback.
    if (onRemove) {
        onRemove();
    }
}

void ScheduledAircheckCardView::addClicked() {
    if (onAddBelow) {
        onAddBelow();
    }
}
