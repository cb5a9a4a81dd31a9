#pragma once

// The main window's root view: it follows the pointer and shows the hover hint of the view
// under it in the status line, and relays every layout pass to its owner.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// The hover hint a view carries. Any widget may have one; it lives and dies with the
// widget, and setting it redraws nothing. An empty text is a hint too (it empties the line).
std::optional<QString> wsHint(const QWidget* view);
void setWsHint(QWidget* view, const std::optional<QString>& hint);

// A view that paints items of its own instead of making a widget for each (a lane paints
// its markers) names the item under a point: its hint, and a number that tells it apart from
// the view's other items, so the hint follows the pointer from item to item. A view with no
// item under the point falls back to its own wsHint.
class PointHintProvider {
public:
    struct Item {
        QString hint;
        qint64 key = 0;
    };
    virtual std::optional<Item> hintItemAt(const QPoint& point) const = 0;

protected:
    ~PointHintProvider() = default;
};

// What the hint walk found: the view, the hint it gives there, and which of its painted
// items (-1 for the view's own hint).
struct HintHit {
    QWidget* view = nullptr;
    QString hint;
    qint64 item = -1;
};

// The deepest, front-most visible hinted view under point (in view's coordinates), depth
// first: a hidden view and everything in it is skipped, a point outside a view's bounds
// skips that view's subviews (even those sticking out), later siblings come before earlier
// ones, and a view that lets clicks through is found like any other. A view's painted item
// under the point comes before its own hint. Nothing (a null view) when none.
HintHit findHint(const QPoint& point, QWidget* view);
// The view of findHint, null when none.
QWidget* findHintedView(const QPoint& point, QWidget* view);

class KeyResponderView : public QWidget {
    Q_OBJECT
public:
    explicit KeyResponderView(QWidget* parent = nullptr); // takes the focus (first responder)
    ~KeyResponderView() override;

    // The owner's two hint operations; nothing is shown or restored while they are unset
    // (both capture their owner weakly).
    std::function<void(const QString&)> showHint;
    std::function<void()> restoreStatus;
    // Runs after every layout pass of the root view (the owner lays out its tab there).
    std::function<void()> onLayout;

    // The hinted view under a point in this view's coordinates: shows its hint, or puts
    // the status text back when there is none; nothing when it is the one shown last.
    void updateHint(const QPoint& point);
    // The pointer left the root view: the status text comes back.
    void pointerLeft();
    // Lays the view out now (the first pass at start-up, before anything is drawn).
    void layoutSubtreeIfNeeded();

    QWidget* lastHintedView() const { return lastHintedView_; }
    // Whether a hint is on the status line now (the hinted view may since have gone).
    bool hintShown() const { return hintShown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QWidget> lastHintedView_;
    qint64 lastHintedItem_ = -1;
    // Kept apart from lastHintedView_, which turns null when that view is deleted: the
    // status text must still come back then.
    bool hintShown_ = false;
};
