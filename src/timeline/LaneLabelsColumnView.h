#pragma once

// The fixed column left of the lanes: for each visible lane a strip in the lane's tint with
// its caption, level with that lane (the same height rule, order and constants as the lanes
// view), both parts carrying the lane's hover hint. It does not scroll with the timeline.

#include "timeline/FlippedView.h"

#include <QPointer>
#include <QWidget>
#include <map>

class QLabel;
class WavestowViewController;

class LaneLabelsColumnView : public FlippedView {
    Q_OBJECT
public:
    explicit LaneLabelsColumnView(WavestowViewController* controller, QWidget* parent = nullptr);

    struct CellSet {
        QWidget* backing = nullptr; // the tinted strip
        QLabel* label = nullptr;    // the caption
    };
    // One cell for every key of laneOrder(), made at construction.
    const std::map<QString, CellSet>& cells() const { return cells_; }

    // Frames the visible cells for a lanes area totalH high whose summary bar is actionBarH
    // high, at the column's present width; hidden lanes' cells are hidden.
    void relayout(double totalH, double actionBarH);

private:
    QPointer<WavestowViewController> controller_;
    std::map<QString, CellSet> cells_;
};
