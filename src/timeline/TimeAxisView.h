#pragma once

// The clock strip under the summary bar: full-height tick lines at a step chosen from the
// zoom, with time-of-day labels wherever they fit; a click seeks. It draws only what it is
// given (the zoom and its width) and keeps no time or zoom of its own.

#include <QPointer>
#include <QWidget>
#include <vector>

class WavestowViewController;

// Seconds between ticks at a zoom: an hour below 1.5, then 30 min below 6, 10 min below 48,
// 1 min below 288, else 10 s (the only step whose labels show seconds).
double timeAxisStep(double zoom);
// Label size in points: 12 at zoom 1, growing with the zoom's logarithm to 17.
double timeAxisFontSize(double zoom);

struct AxisTick {
    double second = 0;
    double x = 0;
    bool labelled = false;
};
// Every tick from second 0 on that lies within the width, and which of them carry a label:
// a label starts 5 points right of its tick, at least 8 points after the last label's end,
// and must end at least 2 points before the right edge; all labels are labelWidth wide.
std::vector<AxisTick> timeAxisTicks(double step, double width, double labelWidth);

class TimeAxisView : public QWidget {
    Q_OBJECT
public:
    explicit TimeAxisView(WavestowViewController* controller, QWidget* parent = nullptr);

    // Places the axis; the frame's exact width is its time scale.
    void place(const QRectF& frame);
    double scaleWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<WavestowViewController> controller_;
    double exactWidth_ = -1;
};

// The playhead: a red line the full height of the lanes view with a small downward triangle
// at its top. Its widget is the 12-point head's width; it lets every click through to the
// lanes, the summary bar and the axis beneath.
class PlayheadView : public QWidget {
    Q_OBJECT
public:
    explicit PlayheadView(QWidget* parent = nullptr);

    // Puts the 2-point line's left edge at lineX (in the parent), the full given height.
    void placeLine(double lineX, double height);
    double lineX() const { return lineX_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineX_ = 0;
};
