/*
 * Draws the tab strip at the top right of the content area and switches between the two content
 * views. Tab geometry is worked out in bottom-left coordinates by tabFrames and flipped to Qt's
 * top-left ones for painting, hit testing and hotspot placement. Hover hints sit on child widgets
 * that let mouse events through; they are rebuilt whenever the tabs, hints or size change. Clicks
 * are caught by the bar itself, mapped to a tab with tabAt and reported through
 * onSelectionChanged. buildContentContainer creates both views and the bar, and showTab shows the
 * view that matches an id.
 */
#include "shell/TabBarView.h"

#include "archive/Constants.h"
#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "shell/KeyResponderView.h"
#include "shell/StatusBarView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr qreal kTabWidth = 140;
constexpr qreal kTabHeight = 38;
constexpr qreal kRightInset = 24;
// Equals two tabs plus the right inset: 2 × 140 + 24 = 304.
constexpr qreal kTabBarWidth = 304;
constexpr qreal kTabBarHeight = 40;
// The largest title size; fitting can only make it smaller.
constexpr int kTitleSize = 17;

// The title's font at its full size, before any fitting.
QFont titleFont(QFont font, bool selected) {
    font.setPixelSize(kTitleSize);
    font.setWeight(selected ? QFont::Bold : QFont::DemiBold);
    // Adds 0.4 pixels between letters.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

// The room a title has in its tab: clear of the rounded corners.
QSizeF titleRoom() {
    // The tab width less one corner radius on each side, at the full tab height.
    return QSizeF(kTabWidth - 2 * WSTabBarView::cornerR, kTabHeight);
}

// Carries one tab's hover hint over the tab; clicks go through to the bar beneath.
class WSTabHotspotView final : public QWidget {
public:
    explicit WSTabHotspotView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

} // namespace

// Rectangles here have a bottom-left origin, so a QRectF's top() is its lower edge.
std::vector<TabFrame> tabFrames(const std::vector<TabItem>& tabs, const QRectF& bounds) {
    std::vector<TabFrame> frames(tabs.size());
    // Tabs run leftwards from the last, touching with no gap. For a width of 304: tab 1 spans 140
    // to 280 and tab 0 spans 0 to 140, leaving 24 free at the right.
    qreal x = bounds.right() - kRightInset - kTabWidth;
    for (size_t i = tabs.size(); i-- > 0;) {
        // The +1 lifts each tab one point above the bar's lower edge; with height 38 in a 40-high
        // bar the top also keeps one point.
        frames[i] = {tabs[i].id, QRectF(x, bounds.top() + 1, kTabWidth, kTabHeight)};
        x -= kTabWidth;
    }
    return frames;
}

std::optional<QString> tabAt(const std::vector<TabFrame>& frames, const QPointF& point) {
    for (const TabFrame& frame : frames) {
        const QRectF& r = frame.rect;
        // Edges are half-open, so a point at x = 140 belongs to the tab starting there, not the
        // one ending there.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() &&
            point.y() < r.bottom()) {
            return frame.id;
        }
    }
    return std::nullopt;
}

WSTabBarView::WSTabBarView(QWidget* parent) : QWidget(parent) {}

void WSTabBarView::setTabs(const std::vector<TabItem>& tabs) {
    tabs_ = tabs;
    // The hotspots are rebuilt because their number and places follow the tabs.
    update();
    rebuildTabHotspots();
}

void WSTabBarView::setTabHints(const std::map<QString, QString>& hints) {
    // Hints change only the hotspots, so nothing is repainted.
    tabHints_ = hints;
    rebuildTabHotspots();
}

void WSTabBarView::setSelectedTabId(const QString& id) {
    // Does not call onSelectionChanged; only a click does.
    selectedTabId_ = id;
    update();
}

std::vector<TabFrame> WSTabBarView::tabFrames() const {
    // Bottom-left bounds of the bar: the same rectangle, y measured upwards.
    return ::tabFrames(tabs_, QRectF(0, 0, width(), height()));
}

void WSTabBarView::rebuildTabHotspots() {
    // The child list is copied first because deleting a child removes it from the live list being
    // walked.
    const QObjectList existing = children();
    for (QObject* child : existing) {
        // Only hotspot children are deleted; other children of the bar are left alone.
        if (auto* hotspot = dynamic_cast<WSTabHotspotView*>(child)) {
            delete hotspot;
        }
    }
    for (const TabFrame& frame : tabFrames()) {
        auto* hotspot = new WSTabHotspotView(this);
        // topLeftRect flips the frame using the bar's height.
        hotspot->setGeometry(topLeftRect(frame.rect, height()));
        if (auto it = tabHints_.find(frame.id); it != tabHints_.end()) {
            setWsHint(hotspot, it->second);
        }
        // Needed because children created after the bar is shown start hidden.
        hotspot->show();
    }
}

void WSTabBarView::resizeEvent(QResizeEvent*) {
    // Tabs are anchored to the right edge, so a new width moves every hotspot.
    rebuildTabHotspots();
}

void WSTabBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::vector<TabFrame> frames = tabFrames();
    // The selected tab is drawn last, over its neighbours.
    std::stable_partition(frames.begin(), frames.end(),
                          [&](const TabFrame& f) { return f.id != selectedTabId_; });
    for (const TabFrame& frame : frames) {
        auto tab = std::find_if(tabs_.begin(), tabs_.end(),
                                [&](const TabItem& t) { return t.id == frame.id; });
        drawTab(painter, frame.rect, frame.id == selectedTabId_,
                tab != tabs_.end() ? tab->title : frame.id);
    }
}

void WSTabBarView::drawTab(QPainter& painter, const QRectF& rect, bool selected,
                           const QString& label) {
    // The selected tab reaches 2 points lower, over the edge beneath the bar.
    const QRectF r = selected ? rect.adjusted(0, -2, 0, 0) : rect;
    // In bottom-left coordinates minY is the lower edge: the outline climbs the left side, rounds
    // both upper corners and comes down the right, leaving the bottom open so no line is stroked
    // along it.
    const qreal minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    const qreal c = cornerR, k = 3.6;
    QPainterPath outline;
    outline.moveTo(minX, minY);
    outline.lineTo(minX, maxY - c);
    outline.cubicTo(minX, maxY - k, minX + k, maxY, minX + c, maxY);
    outline.lineTo(maxX - c, maxY);
    outline.cubicTo(maxX - k, maxY, maxX, maxY - k, maxX, maxY - c);
    outline.lineTo(maxX, minY);

    painter.save();
    // Flips y so the bottom-left outline lands right way up.
    painter.setTransform(bottomLeftTransform(height()));
    QPainterPath closed = outline;
    // The closed copy is filled; the open outline is stroked.
    closed.closeSubpath();
    painter.fillPath(closed, selected ? tabSelected : tabInactive);
    painter.setPen(QPen(tabBorder, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();

    const FittedText fitted = titleText(label, selected);
    const QSizeF size = QFontMetricsF(fitted.font).size(Qt::TextSingleLine, fitted.text);
    // Centred in the unlowered rect, one point higher, since y grows upwards here.
    const QRectF textRect(rect.left() + (rect.width() - size.width()) / 2,
                          rect.top() + (rect.height() - size.height()) / 2 + 1, size.width(),
                          size.height());
    painter.setFont(fitted.font);
    // 0.85 × 255 rounds to an alpha of 217.
    painter.setPen(selected ? QColor(0, 0, 0, qRound(0.85 * 255)) : QColor(Qt::white));
    painter.drawText(bottomLeftTransform(height()).mapRect(textRect),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, fitted.text);
}

FittedText WSTabBarView::titleText(const QString& label, bool selected) const {
    // One size for all, so the selected tab's bold title is never the smaller one.
    int size = kTitleSize;
    // Every title is fitted in bold and the smallest size wins: titles fitting at 17 and 15 are
    // both drawn at 15.
    for (const TabItem& tab : tabs_) {
        size = std::min(size, fitText(tab.title, titleFont(font(), true), titleRoom())
                                  .font.pixelSize());
    }
    QFont font = titleFont(this->font(), selected);
    font.setPixelSize(size);
    const QFontMetricsF metrics(font);
    // A title still too wide at the shared size is cut with an ellipsis.
    const QString text = metrics.horizontalAdvance(label) > titleRoom().width()
                             ? metrics.elidedText(label, Qt::ElideRight, titleRoom().width())
                             : label;
    return {font, text};
}

void WSTabBarView::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, any button included, so none reaches the widget beneath.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The press is flipped to bottom-left coordinates to match the frames.
    const auto id = tabAt(tabFrames(), bottomLeftPoint(event->position(), height()));
    // A press in a gap or on the selected tab changes nothing and calls nothing.
    if (!id || *id == selectedTabId_) {
        return;
    }
    setSelectedTabId(*id);
    if (onSelectionChanged) {
        onSelectionChanged(*id);
    }
}

TabContainer buildContentContainer(QWidget* root,
                                   std::function<void(const QString&)> onTabSelected) {
    const qreal w = root->width();
    // The content height leaves out the banner and the status bar.
    const qreal h = root->height() - kBannerHeight - kStatusBarHeight;
    TabContainer container;

    container.logsTabView = new QWidget(root);
    // Starts just above the status bar, since y is measured from the bottom.
    placeView(container.logsTabView, QRectF(0, kStatusBarHeight, w, h),
              flexibleWidth | flexibleHeight);

    container.airchecksTabView = new QWidget(root);
    container.airchecksTabView->setAutoFillBackground(true);
    QPalette palette = container.airchecksTabView->palette();
    // Only this view fills its background; the logs view does not.
    palette.setColor(QPalette::Window, theme_detail::rgb(224, 224, 229));
    container.airchecksTabView->setPalette(palette);
    // Starts hidden, matching the logs tab chosen below.
    container.airchecksTabView->hide();
    placeView(container.airchecksTabView, QRectF(0, kStatusBarHeight, w, h),
              flexibleWidth | flexibleHeight);

    auto* bar = new WSTabBarView(root);
    // The bar sits on the content's top edge at the right, overlapping it by one point; for w =
    // 1200 it starts at x 896. The margins keep it at the top right on resize.
    placeView(bar, QRectF(w - kTabBarWidth, kStatusBarHeight + h - 1, kTabBarWidth, kTabBarHeight),
              flexibleLeftMargin | flexibleBottomMargin);
    bar->setTabs({{kTabLogs, "Audio Logging"}, {kTabAirchecks, "Airchecks"}});
    bar->setTabHints(
        {{kTabLogs, "Audio Logging \u2014 the day timeline, lanes, and scrubber."},
         {kTabAirchecks, "Airchecks \u2014 scheduled MP3 extracts of recurring shows."}});
    bar->setSelectedTabId(kTabLogs);
    bar->onSelectionChanged = std::move(onTabSelected);
    bar->raise(); // in front of the banner and both containers
    container.tabBar = bar;
    return container;
}

void showTab(const TabContainer& container, const QString& id) {
    // An id matching neither tab hides both views.
    container.logsTabView->setVisible(id == kTabLogs);
    container.airchecksTabView->setVisible(id == kTabAirchecks);
}
