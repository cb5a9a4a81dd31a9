#pragma once

// The two tabs at the right end of the banner's lower edge, and the containers they switch.

#include "archive/Theme.h"
#include "platform/TextFit.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct TabItem {
    QString id;
    QString title;
};

// One tab's rectangle in the bar's bottom-left coordinates.
struct TabFrame {
    QString id;
    QRectF rect;
};

// Tabs 140 wide and 38 high, abutting, the last ending 24 short of the bar's right edge and
// all 1 above its bottom edge; tabs that do not fit run past the left edge. In tab order.
std::vector<TabFrame> tabFrames(const std::vector<TabItem>& tabs, const QRectF& bounds);
// The first tab whose rectangle holds the point (left and bottom edges in, right and top
// edges out); none when no tab does.
std::optional<QString> tabAt(const std::vector<TabFrame>& frames, const QPointF& point);

class WSTabBarView : public QWidget {
    Q_OBJECT
public:
    explicit WSTabBarView(QWidget* parent = nullptr);

    // Set by the owner in this order.
    void setTabs(const std::vector<TabItem>& tabs);
    void setTabHints(const std::map<QString, QString>& hints);
    void setSelectedTabId(const QString& id);
    // Called with the id of a tab the user clicked, only when it was not already selected;
    // selectedTabId() already holds that id.
    std::function<void(const QString&)> onSelectionChanged;

    const std::vector<TabItem>& tabs() const { return tabs_; }
    const std::map<QString, QString>& tabHints() const { return tabHints_; }
    const QString& selectedTabId() const { return selectedTabId_; }
    // The tab rectangles for the bar's present size (bottom-left origin).
    std::vector<TabFrame> tabFrames() const;
    // The font and text a tab's title is drawn with: bold when selected, semibold otherwise,
    // at one size for every tab, the largest up to 17 at which every title fits its tab in
    // bold (cut with an ellipsis only below the smallest size the fitting allows).
    FittedText titleText(const QString& label, bool selected) const;

    static constexpr qreal cornerR = 8;
    static constexpr QColor tabSelected = theme_detail::rgbF(0.9, 0.91, 0.93);
    static constexpr QColor tabInactive = theme_detail::rgb(155, 162, 177);
    static constexpr QColor tabBorder = theme_detail::rgbF(0.55, 0.58, 0.62);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildTabHotspots();
    void drawTab(QPainter& painter, const QRectF& rect, bool selected, const QString& label);

    std::vector<TabItem> tabs_;
    std::map<QString, QString> tabHints_;
    QString selectedTabId_;
};

// The two tabs of the main window.
inline constexpr char kTabLogs[] = "logs";
inline constexpr char kTabAirchecks[] = "airchecks";

struct TabContainer {
    QWidget* logsTabView = nullptr;
    QWidget* airchecksTabView = nullptr;
    WSTabBarView* tabBar = nullptr;
};

// Builds both tab containers between the banner (132 high) and the status bar (40 high) of
// root, the Airchecks one hidden, and the tab bar over the banner's lower edge at the
// right; onTabSelected gets the id of each tab the user switches to.
TabContainer buildContentContainer(QWidget* root,
                                   std::function<void(const QString&)> onTabSelected);
// Shows the container of the tab id and hides the other (both for an unknown id).
void showTab(const TabContainer& container, const QString& id);
