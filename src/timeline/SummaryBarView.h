#pragma once

// The summary bar under the lanes: on the lanes' 24-hour scale it shows where the loaded day
// has audio (grey where it has none), the waveform once zoomed in, the selections and the
// pending selection start. The mouse edits the selections on it: a drag over free ground
// creates one, a drag on an edge resizes one, holding still inside one for 0.6 s deletes it,
// and a plain click on free ground seeks. Every change goes through the controller's
// pushUndoSnapshot (once per gesture, before its first change) and refreshSelectionUI.

#include "archive/DayModel.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <variant>
#include <vector>

class WavestowViewController;

// A field of a selection, not a side: which one lies left depends on its order.
enum class SelectionEdge { start, end };

struct EdgeHit {
    int index = 0;
    SelectionEdge edge = SelectionEdge::start;
    bool operator==(const EdgeHit&) const = default;
};
// The first selection, in list order, with its low edge and then its high edge within
// kSelectionEdgeHitTolerance of x, on a track trackW wide.
std::optional<EdgeHit> hitSelectionEdge(const std::vector<Selection>& selections, double trackW,
                                        double x);
// The first selection whose body (its span inset by the tolerance at both ends) holds x.
std::optional<int> hitSelectionBody(const std::vector<Selection>& selections, double trackW,
                                    double x);
// The resize-cursor strips, two per selection, 10 points wide around each edge.
std::vector<QRectF> selectionCursorRects(const std::vector<Selection>& selections, double trackW,
                                         double height);

// Where the loaded file's audio lies on the track: grey left of startX and right of endX.
struct AudioExtent {
    double startX = 0;
    double endX = 0;
};
AudioExtent audioExtentOnTrack(double offsetSec, double lengthSec, double trackW);

// Waveform opacity at a zoom: none below kWaveformZoomFadeStart, fading in up to
// kWaveformZoomFadeEnd. nullopt where no waveform is drawn at all.
std::optional<double> waveformAlpha(double zoom);
// One point-wide waveform bar, centred vertically, halfHeight above and below the middle.
struct WaveformColumn {
    int x = 0;
    double halfHeight = 0;
};
// The bars of the columns xStart..xEnd (rounded outwards) of a track trackW wide that shows
// spanSec seconds, for a file whose bucket 0 starts at offsetSec; bars of 0.5 points or less
// are left out.
std::vector<WaveformColumn> waveformColumns(const PeaksData& peaks, double offsetSec,
                                            double spanSec, double trackW, double xStart,
                                            double xEnd, double halfHeight);

class SummaryBarView : public QWidget {
    Q_OBJECT
public:
    explicit SummaryBarView(WavestowViewController* controller, QWidget* parent = nullptr);

    // The gesture in progress. A gesture holds its selection's id: when that selection goes
    // (an undo or a clear meanwhile) the gesture ends without changing anything.
    struct Resizing {
        QUuid id;
        SelectionEdge edge;
    };
    struct LongPressing {
        QUuid id;
        double downX;
    };
    struct CreatingPending {
        double downX;
        double downSec;
    };
    struct Creating {
        QUuid id;
    };
    using DragMode =
        std::variant<std::monostate, Resizing, LongPressing, CreatingPending, Creating>;
    const DragMode& dragMode() const { return dragMode_; }

    // Width of the day on the bar: the lanes view's timeline width once laid out, else the
    // bar's own width.
    double trackW() const;
    // The second under x, x clamped to the track; 0 on a track of width 0.
    double secAt(double x) const;
    // The long press's timer ran out: the pressed selection goes.
    void commitLongPressDelete();
    // The resize cursor follows the selection edges under the pointer.
    void refreshCursor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pressed(double x);
    void dragged(double x);
    void released();
    void updateCursorAt(const QPointF& point);

    QPointer<WavestowViewController> controller_;
    DragMode dragMode_;
    QTimer longPressTimer_;
};
