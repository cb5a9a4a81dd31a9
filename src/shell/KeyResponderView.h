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

// The deepest, front-most visible hinted view under point (in view's coordinates), depth
// first: a hidden view and everything in it is skipped, a point outside a view's bounds
// skips that view's subviews (even those sticking out), later siblings come before earlier
// ones, and a view that lets clicks through is found like any other. Null when none.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QWidget> lastHintedView_;
};
