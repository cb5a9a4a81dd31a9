#pragma once

// Two small views of the Audio Logging tab: a label that lets every click through to what
// lies beneath (the empty-day notice over the lanes), and the invisible strip on the summary
// area's upper edge that resizes that area by dragging.

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QWidget>

class QAbstractButton;
class WavestowViewController;

class PassThroughLabel : public QLabel {
    Q_OBJECT
public:
    explicit PassThroughLabel(const QString& text = QString(), QWidget* parent = nullptr);
};

// The summary area's height after a drag that moved the pointer dy points up (negative:
// down) since the press, from the height at the press: clamped to 50..180.
double draggedActionBarHeight(double startHeight, double dy);
// Whether a drag's new height differs enough from the present one to lay the tab out again.
bool actionBarHeightChanged(double newHeight, double currentHeight);

class ActionBarResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit ActionBarResizeHandle(QWidget* parent = nullptr);

    QPointer<WavestowViewController> controller;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double dragStartWindowY_ = 0; // window y, growing upwards
    double dragStartHeight_ = 0;
    bool dragging_ = false;
};

// A filled rectangle with rounded corners and an optional border: colour swatches, the
// bars' separators, the day list's header.
class FilledBox : public QWidget {
    Q_OBJECT
public:
    explicit FilledBox(const QColor& fill, QWidget* parent = nullptr, double cornerRadius = 0);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    double cornerRadius_;
};

// Gives a button a one-character symbol title (a transport symbol such as "⏮"): as text when
// the button's font can draw it, else as the style's matching media icon, so the control
// never shows an empty box. The text stays readable through the button's accessible name.
void setSymbolTitle(QAbstractButton* button, const QString& symbol);

// A check box style whose mark is drawn in the palette's text colour as it stands: the
// platform's style may darken it, and the filter bar's marks must show their tint. The box
// itself is the application style's.
class CheckMarkTintStyle : public QProxyStyle {
    Q_OBJECT
public:
    CheckMarkTintStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
