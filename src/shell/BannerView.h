#pragma once

// The banner across the top of the main window: the logo at the left, the title and the
// slogan beside it, and the help button at the right.

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// Where NSGradient-style radial drawing in a rectangle puts its circles: the colours start
// at the rectangle's centre (a point) and end on a circle whose centre is the rectangle's
// centre moved by relativeCenter (-1..1 of half the width and half the height, y up) and
// whose radius reaches the rectangle's farthest corner. Bottom-left coordinates.
struct RadialGradientGeometry {
    QPointF focalPoint; // where location 0 lies
    QPointF center;     // the end circle's centre
    qreal radius;       // the end circle's radius
};
RadialGradientGeometry relativeRadialGradient(const QRectF& rect, const QPointF& relativeCenter);

// The drawn mark of the logo in a view's bottom-left bounds: laid out on a 64 x 64 grid from
// the bounds' bottom-left corner and scaled by the width alone.
struct LogoGeometry {
    qreal scale;     // points per grid unit
    qreal lineWidth; // ring, yoke and stand
    QRectF ring;     // the circle's bounding square
    QRectF head;     // the microphone head, corner radius headRadius
    qreal headRadius;
    QPointF yokeStart, yokeControl1, yokeControl2, yokeEnd;
    QPointF stemTop, stemBottom, footLeft, footRight;
    QRectF dot; // the recording dot's bounding square
};
LogoGeometry logoGeometry(const QRectF& bounds);

// The logo: the application's icon when it has one, otherwise the microphone mark on a blue
// disc (no icon is set on Linux, so the mark shows).
class LogoView : public QWidget {
    Q_OBJECT
public:
    explicit LogoView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct Banner {
    QWidget* view = nullptr;
    LogoView* logo = nullptr;
    QLabel* title = nullptr;
    QLabel* slogan = nullptr;
    QPushButton* helpButton = nullptr;
};

// The hover hints of the banner's elements.
QString bannerTitleHint();
inline constexpr char kLogoHint[] = "Wavestow \u2014 your station's 24-hour air archive.";
inline constexpr char kSloganHint[] = "Wavestow records your on-air signal 24 hours a day.";
inline constexpr char kHelpButtonHint[] = "Open the Wavestow help page in a window of its own.";
// The maker's name, as the help page and the title's hint give it.
inline constexpr char kMakerName[] = "Kelvarin";

// Builds the banner along the top of root (kBannerHeight high, as wide as root, staying at
// the top and stretching with it) and adds it to root as the last step; onHelpClicked is the
// help button's action.
Banner buildBanner(QWidget* root, std::function<void()> onHelpClicked);
