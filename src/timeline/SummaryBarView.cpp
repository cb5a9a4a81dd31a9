/*
 * Draws the summary bar and turns left-button gestures on it into edits of the controller's
 * selections. The free functions do the geometry from a selection list and a track width: edge and
 * body hits, cursor strips, the audio extent and the waveform columns. Because paintEvent, pressed
 * and updateCursorAt all use them, they agree on where each edge lies. A press picks a gesture
 * into dragMode_, moves advance it, and the release or the long-press timer ends it. Each gesture
 * names its selection by id and looks it up again at every step, because the controller owns the
 * list and it may change meanwhile.
 */
#include "timeline/SummaryBarView.h"

#include "archive/Constants.h"
#include "archive/DayAudio.h"
#include "archive/Theme.h"
#include "shell/WavestowViewController.h"
#include "timeline/LanesInnerView.h"
#include "timeline/TimelineLayout.h"

#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// A press this far from a selection edge grabs it; the same distance insets a body.
constexpr double kTolerance = kSelectionEdgeHitTolerance;
// A created or resized selection shorter than this is dropped at the release.
constexpr double kShortestSelectionSec = 0.05;

// Darkens a one-point line along the bar's top and bottom edges.
const QColor kEdgeLineColor = theme_detail::rgbF(0, 0, 0, 0.18);
// Covers the parts of the track where the loaded file has no audio.
const QColor kNoAudioColor = theme_detail::white(0.62);
const QColor kSelectionEdgeColor = theme_detail::rgbF(0.78, 0.55, 0.10, 0.85);
// Marks pendingStartSec.
const QColor kPendingMarkColor = theme_detail::rgbF(0.95, 0.70, 0.10, 0.95);

// Position of the selection with this id, found by a linear search, or -1 when no selection has
// it.
int indexOf(const std::vector<Selection>& selections, const QUuid& id) {
    for (size_t i = 0; i < selections.size(); ++i) {
        if (selections[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

} // namespace

// Low edges are tried before high ones, and earlier selections before later ones. On a selection
// narrower than twice the tolerance, the low edge therefore wins. The hit names the field lying at
// that side, not the side itself. With startSec 50 and endSec 20, the low edge is endSec, so a
// later resize writes the field the user grabbed.
std::optional<EdgeHit> hitSelectionEdge(const std::vector<Selection>& selections, double trackW,
                                        double x) {
    for (size_t i = 0; i < selections.size(); ++i) {
        const Selection& s = selections[i];
        if (std::abs(x - xForSecond(s.lowSec(), trackW)) <= kTolerance) {
            return EdgeHit{int(i),
                           s.endSec < s.startSec ? SelectionEdge::end : SelectionEdge::start};
        }
        if (std::abs(x - xForSecond(s.highSec(), trackW)) <= kTolerance) {
            return EdgeHit{int(i),
                           s.startSec <= s.endSec ? SelectionEdge::end : SelectionEdge::start};
        }
    }
    return std::nullopt;
}

// Insetting the span by the tolerance keeps a press near an edge from counting as a body press. A
// selection no wider than twice the tolerance has no body at all.
std::optional<int> hitSelectionBody(const std::vector<Selection>& selections, double trackW,
                                    double x) {
    for (size_t i = 0; i < selections.size(); ++i) {
        const double lowX = xForSecond(selections[i].lowSec(), trackW);
        const double highX = xForSecond(selections[i].highSec(), trackW);
        if (lowX + kTolerance <= x && x <= highX - kTolerance) {
            return int(i);
        }
    }
    return std::nullopt;
}

// Each strip spans the same distance on either side of an edge that hitSelectionEdge accepts, so
// the resize cursor shows just where a press would grab an edge.
std::vector<QRectF> selectionCursorRects(const std::vector<Selection>& selections, double trackW,
                                         double height) {
    std::vector<QRectF> rects;
    for (const Selection& s : selections) {
        rects.emplace_back(xForSecond(s.lowSec(), trackW) - kTolerance, 0, 2 * kTolerance, height);
        rects.emplace_back(xForSecond(s.highSec(), trackW) - kTolerance, 0, 2 * kTolerance, height);
    }
    return rects;
}

// startX is never below 0, and endX stays within startX..trackW. A zero or negative length, or
// audio starting past the track, therefore gives an empty extent rather than a reversed one.
AudioExtent audioExtentOnTrack(double offsetSec, double lengthSec, double trackW) {
    const double startX = std::max(0.0, xForSecond(offsetSec, trackW));
    const double endX =
        std::max(startX, std::min(trackW, xForSecond(offsetSec + lengthSec, trackW)));
    return {startX, endX};
}

std::optional<double> waveformAlpha(double zoom) {
    // Written negated so that a NaN zoom also gives no waveform.
    if (!(zoom >= kWaveformZoomFadeStart)) {
        return std::nullopt;
    }
    // A zoom halfway between the two constants gives half of kWaveformBaseAlpha. Zooms at or past
    // the end give the full base alpha.
    const double fade = std::clamp((zoom - kWaveformZoomFadeStart) /
                                       (kWaveformZoomFadeEnd - kWaveformZoomFadeStart),
                                   0.0, 1.0);
    return kWaveformBaseAlpha * fade;
}

std::vector<WaveformColumn> waveformColumns(const PeaksData& peaks, double offsetSec,
                                            double spanSec, double trackW, double xStart,
                                            double xEnd, double halfHeight) {
    std::vector<WaveformColumn> columns;
    // Empty peaks, a non-positive bucket length, or a non-finite or zero track would make the
    // bucket arithmetic below meaningless, so no columns are produced.
    if (peaks.rms.empty() || !(peaks.bucketSec > 0) || !std::isfinite(xStart) ||
        !std::isfinite(xEnd) || !std::isfinite(trackW) || !(trackW > 0)) {
        return columns;
    }
    const auto count = int64_t(peaks.rms.size());
    // Heights are scaled so the loudest bucket reaches halfHeight. A silent file (maxRMS 0)
    // divides by 1 instead.
    const double scale = peaks.maxRMS > 0 ? double(peaks.maxRMS) : 1.0;
    // Seconds covered by one point-wide column.
    const double perColumn = spanSec / trackW;
    // Rounds a fractional bucket index outwards and clamps it to 0..count, so from..to never
    // indexes past rms.
    const auto bucketAt = [&](double bucket, bool up) {
        const double rounded = up ? std::ceil(bucket) : std::floor(bucket);
        return int64_t(std::clamp(rounded, 0.0, double(count)));
    };
    const auto first = int64_t(std::floor(xStart));
    const auto end = int64_t(std::ceil(xEnd));
    // Example: with trackW 1000 and spanSec 86400, a column covers 86.4 s. With offsetSec 0 and
    // bucketSec 10, column 10 covers buckets 86.4 to 95.04, which round to 86..96, so it averages
    // the ten buckets 86 to 95.
    for (int64_t c = first; c < end; ++c) {
        const double s0 = double(c) * perColumn;
        const double b0 = (s0 - offsetSec) / peaks.bucketSec;
        const double b1 = (s0 + perColumn - offsetSec) / peaks.bucketSec;
        if (!std::isfinite(b0) || !std::isfinite(b1)) {
            continue;
        }
        const int64_t from = bucketAt(b0, false);
        const int64_t to = bucketAt(b1, true);
        // The column lies wholly before the file's first bucket or after its last.
        if (from >= to) {
            continue;
        }
        float sum = 0;
        for (int64_t b = from; b < to; ++b) {
            sum += peaks.rms[size_t(b)];
        }
        const float mean = sum / float(to - from);
        const double h = double(mean) / scale * halfHeight;
        // Bars of half a point or less would not show, so they are dropped.
        if (h > 0.5) {
            columns.push_back({int(c), h});
        }
    }
    return columns;
}

// The view's state lives in dragMode_, the timer and the controller it points at. The controller
// may go away; each handler checks for it first.
SummaryBarView::SummaryBarView(WavestowViewController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // paintEvent fills every dirty rectangle with the gradient, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // the resize cursor near an edge follows plain moves
    longPressTimer_.setSingleShot(true);
    // The timer runs once per press inside a selection. If it fires while that press still stands,
    // commitLongPressDelete deletes the selection.
    longPressTimer_.setInterval(int(std::lround(kLongPressSeconds * 1000)));
    connect(&longPressTimer_, &QTimer::timeout, this, &SummaryBarView::commitLongPressDelete);
}

// Using the lanes' timeline width keeps seconds on the bar lined up with the lanes above it. The
// bar's own width only serves until the lanes have a width above 0, or when no controller remains.
double SummaryBarView::trackW() const {
    if (controller_ && controller_->lanesInnerView &&
        controller_->lanesInnerView->timelineWidth > 0) {
        return controller_->lanesInnerView->timelineWidth;
    }
    return width();
}

double SummaryBarView::secAt(double x) const {
    return secondAtX(x, trackW());
}

void SummaryBarView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double W = width();
    const double H = height();
    // The gradient runs from the bottom edge (its start colour) up.
    QLinearGradient gradient(0, H, 0, 0);
    gradient.setColorAt(0, kColorSummaryTop);
    gradient.setColorAt(1, kColorSummaryBot);
    // Only the dirty rectangle is filled, but the edge lines below are drawn full width on every
    // paint.
    painter.fillRect(event->rect(), gradient);
    painter.fillRect(QRectF(0, 0, W, 1), kEdgeLineColor);
    painter.fillRect(QRectF(0, H - 1, W, 1), kEdgeLineColor);
    if (!controller_) {
        return;
    }
    WavestowViewController& c = *controller_;
    const double w = trackW();

    // A file with a zero sample rate has length 0, so the whole bar is greyed.
    if (c.loadedFile && w > 0) {
        const RecorderSnapshot recorder = c.recorderSnapshot();
        double length = c.loadedFile->sampleRate() > 0
                            ? double(c.loadedFile->lengthFrames()) / c.loadedFile->sampleRate()
                            : 0.0;
        // While the recorder is writing the loaded file, its live duration is used instead of the
        // file's frame count.
        if (recorder.exists && recorder.isRecording && recorder.lastRecordingPath &&
            recorder.lastRecordingPath == c.loadedFileURL) {
            length = recorder.currentRecordingDurationSec; // the live end of today's file
        }
        const AudioExtent audio = audioExtentOnTrack(c.currentRecordingOffsetSec(), length, w);
        // The grey runs from y 1 to H - 1 so the edge lines stay visible. The right-hand grey runs
        // to the widget width W, so any part of the bar past the track width w is grey as well.
        if (audio.startX > 0) {
            painter.fillRect(QRectF(0, 1, audio.startX, H - 2), kNoAudioColor);
        }
        if (audio.endX < W) {
            painter.fillRect(QRectF(audio.endX, 1, W - audio.endX, H - 2), kNoAudioColor);
        }
    }

    const std::optional<double> alpha = waveformAlpha(c.zoomMult);
    if (alpha && c.peaksData && !c.peaksData->rms.empty() && c.peaksData->bucketSec > 0) {
        QColor color = kColorWaveform;
        color.setAlphaF(float(*alpha));
        // With no timeline duration, the track is taken to show a whole day.
        const double span = c.timelineDuration > 0 ? c.timelineDuration : kSecondsInDay;
        const QRectF visible = QRectF(rect()).intersected(QRectF(event->rect()));
        // The waveform is computed only over the visible part of the dirty rectangle, clipped to
        // the track, so a small repaint averages few buckets.
        const QRectF area = visible.isEmpty() ? QRectF(rect()) : visible;
        const double xStart = std::max(0.0, area.left());
        const double xEnd = std::max(xStart, std::min(area.right(), w));
        const double midY = H / 2;
        for (const WaveformColumn& column : waveformColumns(
                 *c.peaksData, c.currentRecordingOffsetSec(), span, w, xStart, xEnd, H / 2 - 2)) {
            painter.fillRect(QRectF(column.x, midY - column.halfHeight, 1, 2 * column.halfHeight),
                             color);
        }
    }

    // All bands are drawn before any edge, so an overlapping band never covers another selection's
    // edge line.
    for (const Selection& s : c.selections) {
        const double x0 = xForSecond(s.lowSec(), w);
        const double x1 = xForSecond(s.highSec(), w);
        painter.fillRect(QRectF(x0, 0, x1 - x0, H), kColorSelectionBand);
    }
    for (const Selection& s : c.selections) {
        const double x0 = xForSecond(s.lowSec(), w);
        const double x1 = xForSecond(s.highSec(), w);
        painter.fillRect(QRectF(x0, 0, 1, H), kSelectionEdgeColor);
        // The right edge line sits at x1 - 1, inside the band, like the left one at x0.
        painter.fillRect(QRectF(x1 - 1, 0, 1, H), kSelectionEdgeColor);
    }
    if (c.pendingStartSec) {
        const double x = xForSecond(*c.pendingStartSec, w);
        // A two-point mark centred on the pending second.
        painter.fillRect(QRectF(x - 1, 0, 2, H), kPendingMarkColor);
    }
}

void SummaryBarView::mousePressEvent(QMouseEvent* event) {
    // An ignored press passes on to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // only the left button edits or seeks
        return;
    }
    event->accept();
    pressed(event->position().x());
}

void SummaryBarView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Moves with the left button held advance the gesture. Moves with no button only update the
    // cursor; moves with other buttons do nothing.
    if (event->buttons() & Qt::LeftButton) {
        dragged(event->position().x());
    } else if (event->buttons() == Qt::NoButton) {
        updateCursorAt(event->position());
    }
}

void SummaryBarView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    released();
}

void SummaryBarView::pressed(double x) {
    if (!controller_) {
        return;
    }
    WavestowViewController& c = *controller_;
    // A timer still armed from an earlier press must not delete anything during this gesture.
    longPressTimer_.stop();
    const double w = trackW();
    // Order matters: edges are tested before bodies, because a body press near an edge would
    // otherwise start a long press.
    if (const auto edge = hitSelectionEdge(c.selections, w, x)) {
        // The snapshot is taken at the press, since the first move already changes the selection.
        // A press without a move still leaves a snapshot.
        c.pushUndoSnapshot();
        dragMode_ = Resizing{c.selections[size_t(edge->index)].id, edge->edge};
    } else if (const auto body = hitSelectionBody(c.selections, w, x)) {
        dragMode_ = LongPressing{c.selections[size_t(*body)].id, x};
        longPressTimer_.start();
    } else {
        // A press on free ground seeks at once. It becomes a selection only if the pointer later
        // moves far enough, so a plain click only seeks.
        const double second = secAt(x);
        c.jumpTo(second);
        dragMode_ = CreatingPending{x, second};
    }
}

void SummaryBarView::dragged(double x) {
    if (!controller_) {
        return;
    }
    WavestowViewController& c = *controller_;
    const double second = secAt(x);
    // Each step looks the selection up by id. If it is gone, the gesture ends without touching
    // anything.
    if (const auto* resizing = std::get_if<Resizing>(&dragMode_)) {
        const int i = indexOf(c.selections, resizing->id);
        if (i < 0) {
            dragMode_ = std::monostate{};
            return;
        }
        Selection& s = c.selections[size_t(i)];
        (resizing->edge == SelectionEdge::start ? s.startSec : s.endSec) = second;
        c.refreshSelectionUI();
    } else if (const auto* press = std::get_if<LongPressing>(&dragMode_)) {
        // Moving beyond the threshold turns the long press into nothing: the timer stops, and the
        // selection stays.
        if (std::abs(x - press->downX) > kLongPressMoveCancelPx) {
            longPressTimer_.stop();
            dragMode_ = std::monostate{};
        }
    } else if (const auto* pending = std::get_if<CreatingPending>(&dragMode_)) {
        // The snapshot is pushed just before the new selection is added. The selection starts at
        // the second under the press, not the second where the move crossed the threshold.
        if (std::abs(x - pending->downX) > kLongPressMoveCancelPx) {
            const double downSec = pending->downSec;
            c.pushUndoSnapshot();
            Selection created;
            created.startSec = downSec;
            created.endSec = second;
            c.selections.push_back(created);
            dragMode_ = Creating{created.id};
            c.refreshSelectionUI();
        }
    } else if (const auto* creating = std::get_if<Creating>(&dragMode_)) {
        const int i = indexOf(c.selections, creating->id);
        if (i < 0) {
            dragMode_ = std::monostate{};
            return;
        }
        c.selections[size_t(i)].endSec = second;
        c.refreshSelectionUI();
    }
}

void SummaryBarView::released() {
    if (!controller_) {
        return;
    }
    WavestowViewController& c = *controller_;
    std::optional<QUuid> edited;
    // Only resizes and creations leave a selection to check. A pending creation released before
    // moving far was just the seek done at the press.
    if (const auto* resizing = std::get_if<Resizing>(&dragMode_)) {
        edited = resizing->id;
    } else if (const auto* creating = std::get_if<Creating>(&dragMode_)) {
        edited = creating->id;
    } else if (std::holds_alternative<LongPressing>(dragMode_)) {
        longPressTimer_.stop(); // released in time: nothing is deleted
    }
    // The gesture ends here whatever happens to the selection below.
    dragMode_ = std::monostate{};
    if (!edited) {
        return;
    }
    const int i = indexOf(c.selections, *edited);
    if (i < 0) {
        return;
    }
    Selection& s = c.selections[size_t(i)];
    // Keeps startSec at or below endSec once the gesture is over, whichever way the drag went.
    if (s.endSec < s.startSec) {
        std::swap(s.startSec, s.endSec);
    }
    // A selection shorter than kShortestSelectionSec is removed, for example one made by a small
    // jitter past the move threshold. The snapshot pushed when the gesture began still holds the
    // list as it was before.
    if (s.durationSec() < kShortestSelectionSec) {
        c.selections.erase(c.selections.begin() + i);
    }
    c.refreshSelectionUI();
}

void SummaryBarView::commitLongPressDelete() {
    // The timer may fire after the gesture has become something else. In that case dragMode_ is no
    // longer LongPressing, and nothing happens.
    const auto* press = std::get_if<LongPressing>(&dragMode_);
    if (!press || !controller_) {
        return;
    }
    WavestowViewController& c = *controller_;
    const int i = indexOf(c.selections, press->id);
    // The gesture is cleared before the lookup, so a selection that is already gone still ends the
    // long press.
    dragMode_ = std::monostate{};
    if (i < 0) {
        return;
    }
    c.pushUndoSnapshot();
    c.selections.erase(c.selections.begin() + i);
    c.refreshSelectionUI();
}

void SummaryBarView::refreshCursor() {
    // Refreshes the cursor after selections change under a still pointer, which produces no move
    // event. The pointer is taken from the global cursor position.
    if (underMouse()) {
        updateCursorAt(mapFromGlobal(QCursor::pos()));
    }
}

void SummaryBarView::updateCursorAt(const QPointF& point) {
    if (controller_) {
        for (const QRectF& strip :
             selectionCursorRects(controller_->selections, trackW(), height())) {
            // Any strip under the pointer gives the resize cursor. Elsewhere, unsetCursor restores
            // the default cursor.
            if (strip.contains(point)) {
                setCursor(Qt::SizeHorCursor);
                return;
            }
        }
    }
    unsetCursor();
}
