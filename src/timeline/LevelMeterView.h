#pragma once

// A vertical level meter: a pill-shaped bar lit from the bottom over a scale from -60 to
// 0 dBFS in three zones (the lowest 60 %, a 10 % middle zone, the top 30 %). It knows only
// the last level it was given; the display loop hands it the playback level 20 times a
// second, and a steady level does not repaint it. Drawn with the origin at the bottom left.

#include <QColor>
#include <QWidget>

// Where a level lies on the scale, 0..1 (clamped to floorDB..ceilDB first), in 32-bit float.
double meterFraction(float levelDB, float floorDB = -60, float ceilDB = 0);
// A new level repaints the meter only when it differs from the shown one by more than 0.05 dB.
bool meterLevelNeedsRedraw(float previous, float next);

class LevelMeterView : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeterView(QWidget* parent = nullptr);

    float level() const { return level_; }
    // Stores the level; repaints when it moved by more than 0.05 dB.
    void setLevel(float levelDB);

    static constexpr float floorDB = -60;
    static constexpr float ceilDB = 0;
    static constexpr double zoneMain = 0.6;
    static constexpr double zoneWarn = 0.1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = -160; // silence
};
