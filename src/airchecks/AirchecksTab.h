#pragma once

// The Airchecks tab's page: a title, a line saying where the files go, and a scrolling
// column of card editors, one every 318 points from the top.

#include <QString>
#include <optional>

class FlippedView;
class QLabel;
class QScrollArea;
class QWidget;

inline constexpr int kAircheckCardLeft = 18;
inline constexpr int kAircheckCardTop = 18;
inline constexpr int kAircheckCardPitch = 318; // a card and the gap below it

// "Cards run automatically … Output: <folder>/", the home folder shown as "~".
QString airchecksSubtitle(const std::optional<QString>& outputFolder, const QString& homePath);

struct AirchecksTabViews {
    QLabel* subtitle = nullptr;
    QScrollArea* scrollView = nullptr;
    FlippedView* docView = nullptr; // the column the editors go in, as wide as the view
};
// Builds the title, the subtitle and the empty card column into container.
AirchecksTabViews buildAirchecksTabViews(QWidget* container, const QString& subtitle);

// The column is contentHeight high, or as high as the visible area when that is more.
void setCardColumnHeight(FlippedView* docView, int contentHeight);
