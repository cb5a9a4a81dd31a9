/*
 * Builds a fixed-size settings window in which a slider picks the recording quality preset. The
 * constructor creates a parentless top-level window centred on the primary screen and calls
 * buildUI, which places labels and the slider in frames measured from the window's bottom-left
 * corner. Moving the slider writes the level to the app settings at once and refreshes the
 * headline, detail, hour and day labels from qualityTexts; opening the window only reads the
 * stored level.
 */
#include "capture/SettingsWindow.h"

#include "capture/QualityLevel.h"
#include "platform/NumberFormat.h"
#include "platform/Settings.h"
#include "platform/ViewGeometry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QWidget>

namespace {

constexpr int kWindowWidth = 580;
constexpr int kWindowHeight = 320;

QString fixed(double value, int decimals) {
    return QString::fromStdString(formatFixed(value, decimals));
}

// A static, centred label of plain text at a bottom-left frame of the window.
QLabel* addLabel(QWidget* content, const QString& text, const QRectF& frame, int pixelSize,
                 QFont::Weight weight, double alpha, const QString& toolTip) {
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // At alpha 1 the palette is untouched; below it only the text colour's opacity drops, giving
    // the secondary and tertiary tints.
    if (alpha < 1) {
        QPalette palette = label->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(float(alpha));
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    if (!toolTip.isEmpty()) {
        label->setToolTip(toolTip);
    }
    placeView(label, frame);
    return label;
}

// The secondary and tertiary label colours: the text colour at reduced opacity.
constexpr double kSecondaryAlpha = 0.5;
constexpr double kTertiaryAlpha = 0.26;

// One tooltip per preset, indexed by position in WSQualityLevel::allCases().
const char* const kPresetToolTips[] = {
    "Crummy \u2014 8 kbps. Smallest files; voice only.",
    "Pretty Good \u2014 16 kbps. Good for routine logging.",
    "Good \u2014 24 kbps. The default. Plenty for most stations.",
    "Really Good \u2014 48 kbps. Music recognizable; airchecks worth keeping.",
    "Crazy Good \u2014 96 kbps. Near broadcast quality; largest files.",
};

} // namespace

// Below 1024 MB the estimate is whole megabytes; from there, gigabytes to two decimals: 1536 MB
// gives 1.50 GB.
QString dayEstimateText(double dayMB) {
    if (dayMB < 1024) {
        return QString::fromUtf8("1 day \u2248 ") + fixed(dayMB, 0) + " MB";
    }
    return QString::fromUtf8("1 day \u2248 ") + fixed(dayMB / 1024, 2) + " GB";
}

// A slider value matching no preset falls back to the default level; the day figure is the hour
// figure times 24.
QualityTexts qualityTexts(int sliderValue) {
    const WSQualityLevel preset =
        WSQualityLevel::fromRawValue(sliderValue).value_or(WSQualityLevel::defaultLevel());
    return {preset.label(), preset.detailString(),
            QString::fromUtf8("1 hour \u2248 ") + fixed(preset.oneHourMB(), 1) + " MB",
            dayEstimateText(preset.oneHourMB() * 24)};
}

WSSettingsWindowController::WSSettingsWindowController(QObject* parent) : QObject(parent) {
    // The window has no parent, so the controller deletes it itself; the hints ask for a title bar
    // and a close button.
    window_ = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint);
    window_->setWindowTitle("Wavestow Settings");
    window_->setFixedSize(kWindowWidth, kWindowHeight);
    // Centring is skipped when there is no primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    buildUI();
}

WSSettingsWindowController::~WSSettingsWindowController() {
    // When data() gives null, delete does nothing.
    delete window_.data();
}

void WSSettingsWindowController::showWindow() {
    if (!window_) {
        return;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void WSSettingsWindowController::buildUI() {
    QWidget* content = window_;
    // Frames count from the bottom: the title is highest at y 270 in the 320-high window, the
    // footnote lowest at y 20.
    addLabel(content, "Quality", QRectF(0, 270, 580, 28), 20, QFont::DemiBold, 1,
             QString::fromUtf8("Recording quality \u2014 drag the slider below."));
    qualityHeadline_ =
        addLabel(content, QString(), QRectF(0, 200, 580, 48), 32, QFont::Normal, 1,
                 QString::fromUtf8("Current quality setting \u2014 moves with the slider."));

    slider_ = new QSlider(Qt::Horizontal, content);
    // One step per preset, so each position is a preset's raw value.
    slider_->setRange(WSQualityLevel::crummy, WSQualityLevel::crazyGood);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickInterval(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setToolTip("Drag to choose recording quality. Higher = clearer audio + larger files.");
    placeView(slider_, QRectF(60, 150, 460, 25));

    const auto presets = WSQualityLevel::allCases();
    for (size_t i = 0; i < presets.size(); ++i) {
        // Each 110-wide label is centred on its tick, ticks 115 apart: i = 0 gives x 5, centre 60,
        // the slider's left edge; i = 4 gives x 465, centre 520, its right edge.
        const qreal x = 60 + 115 * qreal(i) - 55;
        addLabel(content, presets[i].label(), QRectF(x, 120, 110, 16), 10, QFont::Normal,
                 kSecondaryAlpha, QString::fromUtf8(kPresetToolTips[i]));
    }

    detailLabel_ = addLabel(content, QString(), QRectF(0, 80, 580, 20), 14, QFont::Normal, 1,
                            "Sample rate, channel count, and bitrate of the selected quality.");
    sizeLabel_ = addLabel(content, QString(), QRectF(0, 64, 580, 20), 14, QFont::Normal, 1,
                          "Approximate file size for one hour of recording.");
    dayLabel_ = addLabel(content, QString(), QRectF(0, 44, 580, 20), 14, QFont::Normal, 1,
                         "Approximate file size for one full 24-hour day.");
    addLabel(content,
             "Selection saves immediately. Changes take effect when the next recording starts.",
             QRectF(0, 20, 580, 16), 11, QFont::Normal, kTertiaryAlpha, QString());

    // The stored level is set before the labels are filled, so both start in step.
    slider_->setValue(WSQualityLevel::current().rawValue());
    refreshLabels();
    // Connected after the first value, so opening the window never writes the setting.
    connect(slider_, &QSlider::valueChanged, this, [this] { sliderChanged(); });
}

void WSSettingsWindowController::sliderChanged() {
    // Syncing on every change is what makes the footnote's immediate save hold.
    QSettings settings = appSettings();
    settings.setValue(kQualityLevelKey, slider_->value());
    settings.sync();
    refreshLabels();
}

// All four texts come from one qualityTexts call on the slider's value.
void WSSettingsWindowController::refreshLabels() {
    const QualityTexts texts = qualityTexts(slider_->value());
    qualityHeadline_->setText(texts.headline);
    detailLabel_->setText(texts.detail);
    sizeLabel_->setText(texts.hour);
    dayLabel_->setText(texts.day);
}
