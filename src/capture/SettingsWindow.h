#pragma once

// The recording-quality settings window: a five-position slider over the quality presets,
// with the chosen preset's name, detail line and size estimates. Every move is saved at
// once; the recorder picks the preset up when it next opens a day file.

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QSlider;
class QWidget;

// The four texts the window shows for a slider position (good for any other value).
struct QualityTexts {
    QString headline; // "Good"
    QString detail;   // "22.1 kHz mono · 24 kbps MP3"
    QString hour;     // "1 hour ≈ 10.5 MB"
    QString day;      // "1 day ≈ 253 MB", or "1 day ≈ 1.00 GB" from 1024 MB on
};
QualityTexts qualityTexts(int sliderValue);
// The day estimate alone, for a day of dayMB megabytes.
QString dayEstimateText(double dayMB);

class WSSettingsWindowController : public QObject {
    Q_OBJECT
public:
    // Builds the window (580 by 320, titled and closable, centred on the screen) and its
    // controls, with the slider at the saved preset; does not show it. Closing the window
    // only hides it.
    explicit WSSettingsWindowController(QObject* parent = nullptr);
    ~WSSettingsWindowController() override;

    QWidget* window() const { return window_; }
    // Shows the window as the user left it and brings it to the front.
    void showWindow();

    QSlider* slider() const { return slider_; }
    QLabel* qualityHeadline() const { return qualityHeadline_; }
    QLabel* detailLabel() const { return detailLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QLabel* dayLabel() const { return dayLabel_; }

private:
    void buildUI();
    void sliderChanged();
    void refreshLabels();

    QPointer<QWidget> window_;
    QSlider* slider_ = nullptr;
    QLabel* qualityHeadline_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QLabel* dayLabel_ = nullptr;
};
