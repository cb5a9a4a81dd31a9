#pragma once

// One marker lane of the timeline: a tinted strip as wide as the timeline with the markers of
// its lane key painted on it (hour ticks, spans, start and end arrows, pins). A day can hold
// thousands of markers, so the lane paints them instead of making a widget for each; later
// markers lie in front of earlier ones, and the front-most one under the pointer takes the
// click (a seek to its second) and gives the hover hint (its readout). A click on free lane
// space seeks to the second under it.

#include "archive/DayModel.h"
#include "shell/KeyResponderView.h"
#include "timeline/MarkerGeometry.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class WavestowViewController;

class LaneView : public QWidget, public PointHintProvider {
    Q_OBJECT
public:
    LaneView(const QString& name, WavestowViewController* controller, QWidget* parent = nullptr);

    const QString laneName;
    // Alternate-row flag, set by the tab's builder; drawing does not use it.
    bool alt = false;

    // A marker as the lane paints it: which of the controller's markers, and where.
    struct PaintedMarker {
        QRectF frame; // in the lane, top-left
        size_t index; // into the controller's allMarkers
        MarkerShape shape;
        QColor color;
    };

    // Places the lane at a frame in the lanes view; the frame's exact width is the lane's
    // time scale (its pixel width is rounded).
    void place(const QRectF& frame);
    // Rebuilds the painted markers from the controller's markers of this lane, at the lane's
    // present size; with no controller the lane is left empty.
    void refresh();
    // The same from the indices (into the controller's allMarkers, in list order) of this
    // lane's markers, which the lanes view sorts out once for all lanes.
    void refresh(const std::vector<size_t>& markerIndices);

    const std::vector<PaintedMarker>& paintedMarkers() const { return markers_; }
    // The controller's marker a painted one shows; null when the controller or it is gone.
    const Marker* markerOf(const PaintedMarker& painted) const;
    // Index of the front-most painted marker whose frame holds point, -1 for none.
    int markerIndexAt(const QPointF& point) const;
    std::optional<Item> hintItemAt(const QPoint& point) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double scaleWidth() const;

    QPointer<WavestowViewController> controller_;
    std::vector<PaintedMarker> markers_;
    double exactWidth_ = -1; // the placed frame's width; -1 until placed
    double exactHeight_ = -1;
};

class QPainter;
// Paints one marker's shape, filling frame (in the painter's coordinates).
void paintMarker(QPainter& painter, MarkerShape shape, const QColor& color, const QRectF& frame);
// The same through a cache of small shapes drawn once as images, placed to a quarter point:
// at the whole-day zoom a lane shows thousands of identical pins and spans, and rebuilding
// each one's curved outline would take far longer than a frame.
void paintMarkerCached(QPainter& painter, MarkerShape shape, const QColor& color,
                       const QRectF& frame);
