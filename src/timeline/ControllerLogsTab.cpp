// The Audio Logging tab's construction and layout, its filter, zoom and transport bars,
// navigation, the day list, and the tab's display-tick steps.
#include "archive/ArchiveHelpers.h"
#include "archive/Constants.h"
#include "archive/Theme.h"
#include "platform/NumberFormat.h"
#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "shell/KeyResponderView.h"
#include "shell/StatusBarView.h"
#include "shell/WavestowViewController.h"
#include "timeline/DateRowView.h"
#include "timeline/FlippedView.h"
#include "timeline/FormatTime.h"
#include "timeline/LaneKeys.h"
#include "timeline/LaneLabelsColumnView.h"
#include "timeline/LanesInnerView.h"
#include "timeline/LevelMeterView.h"
#include "timeline/LogsTabLayout.h"
#include "timeline/SummaryBarView.h"
#include "timeline/TabWidgets.h"
#include "timeline/TransportNavigation.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One check box of the filter bar. A locked lane's box stays checked but disabled, so that lane
// can't be hidden from the bar.
struct LaneFilter {
    const char* key;
    const char* title;
    QColor swatch;
    bool locked;
};
// laneOrder() sets the order of the boxes in the bar, not this table; a lane key missing here gets
// no box at all.
constexpr LaneFilter kLaneFilters[] = {
    {"hour", "Hours", kColorMarkerHour, true},    {"break", "Breaks", kColorMarkerBreak, false},
    {"vt", "Voicetracks", kColorMarkerVT, false}, {"mic", "Live mic", kColorMarkerMic, false},
    {"eas", "EAS", kColorMarkerEAS, false},       {"custom", "Notes", kColorMarkerCustom, false},
};

// The filter row of a lane key, if it has one.
const LaneFilter* laneFilter(const QString& key) {
    // A linear search over six entries. The returned pointer points into the static table, and an
    // unknown key gives nullptr.
    for (const LaneFilter& lane : kLaneFilters) {
        if (key == QLatin1String(lane.key)) {
            return &lane;
        }
    }
    return nullptr;
}

// factor becomes zoomMult, how many times the whole day is magnified; "6 hr" is 4 because 24 hours
// / 4 = 6 hours in view.
struct ZoomPreset {
    const char* title;
    double factor;
    const char* hint;
};
// Each button carries its factor as its object name, and zoomPresetClicked parses it back, so the
// title and the factor only need to agree here.
constexpr ZoomPreset kZoomPresetButtons[] = {
    {"Day", 1, "Show the whole 24-hour day at once."},
    {"6 hr", 4, "Show six hours of the day at once."},
    {"1 hr", 24, "Show one hour of the day at once."},
    {"10 min", 144, "Show ten minutes of the day at once."},
    {"1 min", 720, "Show one minute of the day at once \u2014 for precise editing."},
};

// The five shuttle buttons, found again by their names.
constexpr std::array<const char*, 5> kShuttleNames = {"shuttle-prev", "shuttle-play",
                                                      "shuttle-next", "shuttle-in", "shuttle-out"};

QString hex(const QColor& color) {
    // HexArgb keeps the alpha, so translucent theme colours keep their transparency inside style
    // sheets.
    return color.name(QColor::HexArgb);
}

void setTextColor(QWidget* view, const QColor& color) {
    QPalette palette = view->palette();
    // Both roles are set so one helper colours labels (window text) as well as buttons and check
    // boxes (button text).
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    view->setPalette(palette);
}

// A check box's tint: the colour its check mark is drawn in (the palette's text role, drawn
// as it stands by the box's own style; the title uses the window text role).
void setCheckboxTint(QCheckBox* box, const QColor& color) {
    // Parenting the style to the box deletes it with the box; setStyle alone does not hand over
    // ownership.
    auto* style = new CheckMarkTintStyle;
    style->setParent(box);
    box->setStyle(style);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, color);
    box->setPalette(palette);
}

// The swatch of a lane's filter check box, found again by the layout.
QString swatchName(const QString& key) {
    // For example, the "vt" lane's swatch is named "swatch-vt"; layOutFilterBar finds it by this
    // name among the bar's direct children.
    return QStringLiteral("swatch-") + key;
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel;
    setFittedText(label, text, font); // plain text, smaller or cut where it would not fit
    setTextColor(label, color);
    return label;
}

// A strip filled with one colour (the bars' top separators).
FilledBox* makeSeparator(QWidget* parent, const QColor& color, double barHeight) {
    auto* line = new FilledBox(color, parent);
    // The 1000-wide strip at y = barHeight − 1, 1 high, is stretched by flexibleWidth to the bar's
    // width as the bar resizes.
    placeView(line, QRectF(0, barHeight - 1, 1000, 1), flexibleWidth | flexibleBottomMargin);
    return line;
}

// A bar of the tab: a plain view in the transport's background colour.
QWidget* makeBar(QWidget* parent) {
    auto* bar = new FilledBox(kColorTransportBG, parent);
    return bar;
}

// The view's present frame, bottom-left in its parent.
QRectF frameOf(const QWidget* view) {
    // Turns Qt's top-left geometry into placeView's bottom-left frame, using the parent's height,
    // so a frame can be read, shifted and placed again; the view must have a parent.
    return bottomLeftRect(QRectF(view->geometry()), view->parentWidget()->height());
}

// Puts view directly above `below` among their siblings, as the layout's re-stacking does.
void stackAbove(QWidget* view, QWidget* below) {
    QWidget* parent = view->parentWidget();
    // Views that aren't siblings are left as they are, since stacking only orders widgets within
    // one parent.
    if (!parent || below->parentWidget() != parent) {
        return;
    }
    const QObjectList& siblings = parent->children();
    QWidget* next = nullptr;
    // Finds the first widget after below in the parent's child list, skipping view itself. Putting
    // view under that widget leaves it directly above below.
    for (qsizetype i = siblings.indexOf(below) + 1; i < siblings.size(); ++i) {
        auto* sibling = qobject_cast<QWidget*>(siblings[i]);
        if (sibling && sibling != view) {
            next = sibling;
            break;
        }
    }
    if (next) {
        view->stackUnder(next);
    } else {
        // When below is the topmost sibling, raising view is the same as stacking it just above
        // below.
        view->raise();
    }
}

// The shuttle button of a name among the transport's direct children: the first push
// button with exactly that name.
QPushButton* shuttleButton(QWidget* transport, const char* name) {
    // Only direct children are searched, and the first push button whose name matches wins.
    for (QObject* child : transport->children()) {
        auto* button = qobject_cast<QPushButton*>(child);
        if (button && button->objectName() == QLatin1String(name)) {
            return button;
        }
    }
    return nullptr;
}

// All or nothing: if any of the five names is missing, the result is nullopt and layOutLogsTab
// leaves every shuttle where it is.
std::optional<std::array<QPushButton*, 5>> shuttleButtons(QWidget* transport) {
    std::array<QPushButton*, 5> buttons{};
    for (size_t i = 0; i < kShuttleNames.size(); ++i) {
        buttons[i] = shuttleButton(transport, kShuttleNames[i]);
        if (!buttons[i]) {
            return std::nullopt;
        }
    }
    return buttons;
}

// The 22px radius is half of the 44 × 44 shuttle buttons, which makes them round.
const QString kRoundButtonStyle = QStringLiteral(
    "QPushButton { background: #ffffff; border: 1px solid #c4c4c4; border-radius: 22px;"
    " color: #333333; }"
    "QPushButton:pressed { background: #e6e6e6; }");

// The checked state marks the current zoom preset and the active Voicetracks Only mode.
const QString kPresetButtonStyle = QStringLiteral(
    "QPushButton { background: #ffffff; border: 1px solid #c8c8c8; border-radius: 6px;"
    " color: #333333; padding: 0px; }"
    "QPushButton:checked { background: #4a8fbe; border-color: #3b7aa5; color: #ffffff; }"
    "QPushButton:pressed { background: #e0e0e0; }");

} // namespace

// ---- Construction ----------------------------------------------------------------------

void WavestowViewController::buildLogsTab() {
    // The container fills the tab and follows it in both directions; every part of the tab is its
    // child.
    auto* container = new QWidget(logsTabView);
    placeView(container, QRectF(QPointF(0, 0), QSizeF(logsTabView->size())),
              flexibleWidth | flexibleHeight);
    logsContainerView = container;

    // The first frames given here and below are overwritten by layOutLogsTab, which places every
    // part once the tab has a size.
    auto* dateList = new QScrollArea(container);
    dateList->setFrameShape(QFrame::NoFrame);
    dateList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dateList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document keeps the size it is given rather than the viewport's, so it can be taller than
    // the list and scroll.
    dateList->setWidgetResizable(false);
    QPalette listPalette = dateList->palette();
    listPalette.setColor(QPalette::Window, kColorDateListBG);
    dateList->setPalette(listPalette);
    dateList->viewport()->setPalette(listPalette);
    // The viewport fills its own background too, so the area below the last row shows the list's
    // colour.
    dateList->viewport()->setAutoFillBackground(true);
    auto* document = new FlippedView;
    document->resize(int(kDateListWidth), 100);
    dateList->setWidget(document);
    placeView(dateList, QRectF(0, 0, kDateListWidth, 100));
    setWsHint(dateList,
              QStringLiteral("Days Wavestow has recorded \u2014 click any date to load that day."));
    // renderDateList reaches the document again through this scroll area, casting its widget back
    // to FlippedView.
    dateListScroll = dateList;

    // The bar must exist before buildFilterBar, which parents its boxes to it and reads its width.
    filterBarView = makeBar(container);
    placeView(filterBarView, QRectF(kDateListWidth, 0, 100, kFilterBarHeight));
    buildFilterBar();

    laneLabelsColumn = new LaneLabelsColumnView(this, container);
    placeView(laneLabelsColumn,
              QRectF(kDateListWidth, kFilterBarHeight, kLaneLabelsColumnWidth, 100));

    auto* lanes = new QScrollArea(container);
    lanes->setFrameShape(QFrame::NoFrame);
    // The lanes scroll only sideways; the horizontal bar is always shown, so the viewport height
    // stays the same as zoom changes.
    lanes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lanes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lanes->setWidgetResizable(false);
    QPalette lanesPalette = lanes->palette();
    lanesPalette.setColor(QPalette::Window, Qt::white);
    lanes->setPalette(lanesPalette);
    lanes->viewport()->setPalette(lanesPalette);
    lanes->viewport()->setAutoFillBackground(true);
    placeView(lanes, QRectF(kDateListWidth + kLaneLabelsColumnWidth, kFilterBarHeight, 100, 100));
    lanesScrollView = lanes;
    lanesInnerView = new LanesInnerView(this);
    setWsHint(lanesInnerView,
              QStringLiteral("Click to seek. Hover any marker for its label. Two-finger swipe "
                             "to zoom."));
    // setWidget makes the scroll area the inner view's owner, so it is created here without a
    // parent.
    lanes->setWidget(lanesInnerView);

    vuMeterL = new LevelMeterView(container);
    vuMeterR = new LevelMeterView(container);
    setWsHint(vuMeterL, QStringLiteral("Live VU meter, left channel."));
    setWsHint(vuMeterR, QStringLiteral("Live VU meter, right channel."));
    // The meters start with an empty frame until the layout supplies f.meterL and f.meterR.
    placeView(vuMeterL, QRectF());
    placeView(vuMeterR, QRectF());

    zoomBarView = makeBar(container);
    placeView(zoomBarView, QRectF(kDateListWidth, 0, 100, kZoomBarHeight));
    buildZoomBar();

    transportView = makeBar(container);
    placeView(transportView, QRectF(kDateListWidth, 0, 100, kTransportHeight));
    buildTransport();

    auto* gold = new QPushButton(container);
    setFittedText(gold, QStringLiteral("Export selections to file"),
                  systemFont(14, QFont::DemiBold));
    gold->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2;"
                       " border-radius: 8px; color: %3; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(hex(kColorExportGold), hex(kColorExportGoldDark), hex(theme_detail::white(0.15))));
    auto* shadow = new QGraphicsDropShadowEffect(gold);
    // 0.18 × 255 + 0.5 = 46.4, which truncates to alpha 46, i.e. 0.18 rounded to the nearest step.
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255 + 0.5)));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(6);
    gold->setGraphicsEffect(shadow);
    // Hidden until layOutLogsTab applies f.exportButtonHidden.
    gold->hide();
    setWsHint(gold, QStringLiteral("Export every selection on this day into one MP3 file."));
    // The same handler as the hidden transport export button, so both controls export the same
    // way.
    QObject::connect(gold, &QPushButton::clicked, this, [this] { exportClicked(); });
    exportSelectionsButton = gold;

    auto* handle = new ActionBarResizeHandle(container);
    handle->controller = this;
    setWsHint(handle, QStringLiteral("Drag up or down to resize the bottom transport area."));
    placeView(handle, QRectF());
    actionBarResizeHandle = handle;

    // Its text comes from refreshEmptyStateOverlay.
    auto* notice = new PassThroughLabel(QString(), container);
    notice->setFont(italicVariantOf(systemFont(16)));
    setTextColor(notice, theme_detail::white(0.45));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    notice->hide();
    emptyStateLabel = notice;

    // The layout callback is stored on rootView; through the QPointer it does nothing once this
    // controller is gone.
    QPointer<WavestowViewController> self(this);
    rootView->onLayout = [self] {
        if (self) {
            self->layOutLogsTab();
        }
    };
}

void WavestowViewController::buildFilterBar() {
    // Each lane takes a 14-wide swatch, 4 pixels of gap, its box and 20 pixels more; a box 80 wide
    // at x = 16 moves x to 16 + 18 + 80 + 20 = 134.
    double x = 16;
    for (const QString& key : laneOrder()) {
        const LaneFilter* filter = laneFilter(key);
        if (!filter) {
            continue;
        }
        const LaneFilter& lane = *filter;
        const QString title = QLatin1String(lane.title);
        // The leading space keeps the title clear of the check mark.
        auto* box = new QCheckBox(QLatin1Char(' ') + title, filterBarView);
        box->setChecked(true);
        box->setFont(systemFont(14));
        // The object name is the lane key, which filterChanged reads back to know which lane
        // changed.
        box->setObjectName(key);
        // The locked lane (hours) stays checked but can't be clicked, so its lane can't be hidden
        // from here.
        box->setEnabled(!lane.locked);
        setWsHint(box, lane.locked ? QStringLiteral("Hour ticks are always shown.")
                                   : QStringLiteral("Show or hide the ") + title +
                                         QStringLiteral(" lane on the timeline."));
        setTextColor(box, kColorTitle);
        setCheckboxTint(box, kColorCheckboxNeutral);
        // adjustSize fixes the box's width before it is used for placing and for advancing x.
        box->adjustSize();
        auto* swatch = new FilledBox(lane.swatch, filterBarView, 2);
        swatch->setObjectName(swatchName(key));
        placeView(swatch, QRectF(x, 16, 14, 14));
        setWsHint(swatch,
                  QStringLiteral("Color used to draw ") + title + QStringLiteral(" markers."));
        placeView(box, QRectF(x + 18, 13, box->width(), box->height()));
        x += 18 + box->width() + 20;
        QObject::connect(box, &QCheckBox::clicked, this, [this, box] { filterChanged(box); });
        filterCheckboxes[key] = box;
    }

    // flexibleLeftMargin keeps the mode button 20 pixels from the bar's right edge (width − 200,
    // 180 wide), and the counter ends 10 pixels left of it.
    const double width = filterBarView->width();
    auto* mode = new QPushButton(filterBarView);
    mode->setCheckable(true);
    setFittedText(mode, QStringLiteral("Voicetracks Only Mode"), systemFont(12, QFont::Medium));
    mode->setStyleSheet(kPresetButtonStyle);
    placeView(mode, QRectF(width - 200, 9, 180, 28), flexibleLeftMargin);
    setWsHint(mode, QStringLiteral(
                        "Hide everything but voicetrack rows \u2014 for quick talent review."));
    // The click handler decides the state, not the button's own toggling.
    QObject::connect(mode, &QPushButton::clicked, this, [this] { voicetracksOnlyClicked(); });
    voicetracksOnlyButton = mode;

    QLabel* counter =
        makeLabel(QString(), italicVariantOf(systemFont(12)), theme_detail::white(0.4));
    counter->setParent(filterBarView);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeView(counter, QRectF(width - 360, 14, 150, 18), flexibleLeftMargin);
    // Shown only in Voicetracks Only mode, by voicetracksOnlyClicked and layOutFilterBar.
    counter->hide();
    setWsHint(counter, QStringLiteral("Voicetrack count in the visible time range."));
    vtCounterLabel = counter;
}

void WavestowViewController::buildZoomBar() {
    makeSeparator(zoomBarView, theme_detail::white(0.88), kZoomBarHeight);
    QLabel* caption = makeLabel(QStringLiteral("ZOOM"), systemFont(12, QFont::DemiBold),
                                theme_detail::white(0.5));
    caption->setParent(zoomBarView);
    placeView(caption, QRectF(16, 14, 60, 18));
    setWsHint(caption,
              QStringLiteral("Zoom presets \u2014 choose how much of the day is visible at once."));
    zoomBarLabel = caption;

    // Buttons 76 wide, one every 80, leave 4-pixel gaps: Day at 70, 6 hr at 150, up to 1 min at
    // 390.
    double x = 70;
    for (const ZoomPreset& preset : kZoomPresetButtons) {
        auto* button = new QPushButton(zoomBarView);
        button->setCheckable(true);
        setFittedText(button, QLatin1String(preset.title), systemFont(13, QFont::Medium));
        button->setStyleSheet(kPresetButtonStyle);
        // The factor is stored as text in the object name, the only place zoomPresetClicked reads
        // it from.
        button->setObjectName(QString::fromStdString(formatG(preset.factor)));
        // Only Day (factor 1) starts checked.
        button->setChecked(preset.factor == 1);
        placeView(button, QRectF(x, 8, 76, 28));
        setWsHint(button, QString::fromUtf8(preset.hint));
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, button] { zoomPresetClicked(button); });
        zoomPresetButtons.push_back(button);
        x += 80;
    }
}

void WavestowViewController::buildTransport() {
    makeSeparator(transportView, theme_detail::white(0.85), kTransportHeight);

    QLabel* clockLabel = makeLabel(QStringLiteral("00:00:00"),
                                   monospacedSystemFont(24, QFont::DemiBold), kColorTitle);
    clockLabel->setParent(transportView);
    clockLabel->setAlignment(Qt::AlignCenter);
    placeView(clockLabel, QRectF(0, 78, 200, 28), flexibleBottomMargin);
    setWsHint(clockLabel,
              QStringLiteral("Playhead position \u2014 time of day at the scrub line."));
    transportTimeLabel = clockLabel;

    struct Shuttle {
        const char* title;
        void (WavestowViewController::*action)();
        const char* name;
        const char* hint;
    };
    // Each row ties a title, the handler to call and a name from kShuttleNames, so shuttleButtons
    // can find the buttons again by name.
    const Shuttle shuttles[] = {
        {"\u23EE", &WavestowViewController::prevMarkerClicked, kShuttleNames[0],
         "Jump to the previous marker on the timeline."},
        {"\u25B6", &WavestowViewController::playButtonClicked, kShuttleNames[1],
         "Start or stop playback from the scrub line."},
        {"\u23ED", &WavestowViewController::nextMarkerClicked, kShuttleNames[2],
         "Jump to the next marker on the timeline."},
        {"[", &WavestowViewController::inPointClicked, kShuttleNames[3],
         "Mark the start of a new selection at the playhead."},
        {"]", &WavestowViewController::outPointClicked, kShuttleNames[4],
         "Mark the end of the current selection."},
    };
    for (const Shuttle& shuttle : shuttles) {
        auto* button = new QPushButton(transportView);
        button->setFont(systemFont(18, QFont::Medium));
        setSymbolTitle(button, QString::fromUtf8(shuttle.title));
        button->setStyleSheet(kRoundButtonStyle);
        button->setObjectName(QLatin1String(shuttle.name));
        setWsHint(button, QString::fromUtf8(shuttle.hint));
        // All five start at x = 0; layOutLogsTab spreads them out with f.shuttleXs.
        placeView(button, QRectF(0, 26, 44, 44), flexibleBottomMargin);
        const auto action = shuttle.action;
        // The member pointer is copied into the lambda because shuttles is a local array that is
        // gone after this method.
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, action] { (this->*action)(); });
        // playButton is kept so the play button's title can be switched elsewhere.
        if (button->objectName() == QLatin1String(kShuttleNames[1])) {
            playButton = button;
        }
    }

    auto* nowPlaying = new ElidedLabel(transportView);
    nowPlaying->setText(QStringLiteral("Now playing: \u2014"));
    nowPlaying->setFont(italicVariantOf(systemFont(14)));
    nowPlaying->setTextColor(theme_detail::white(0.35));
    placeView(nowPlaying, QRectF(16, 4, 600, 20), flexibleBottomMargin | flexibleWidth);
    setWsHint(nowPlaying, QStringLiteral("Label of the marker the playhead is currently inside."));
    nowPlayingLabel = nowPlaying;

    QLabel* readout = makeLabel(QStringLiteral("Selections: \u2014"), monospacedSystemFont(13),
                                theme_detail::white(0.35));
    readout->setParent(transportView);
    readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeView(readout, QRectF(0, 4, 320, 20), flexibleBottomMargin | flexibleLeftMargin);
    setWsHint(readout, QStringLiteral("Number of selections marked on this day."));
    selectionInfoLabel = readout;

    // Kept hidden: the gold button over the lanes is the export's visible control.
    auto* hiddenExport = new QPushButton(QStringLiteral("Export Selected"), transportView);
    hiddenExport->hide();
    hiddenExport->setEnabled(false);
    QObject::connect(hiddenExport, &QPushButton::clicked, this, [this] { exportClicked(); });
    exportButton = hiddenExport;
}

// ---- Layout ------------------------------------------------------------------------------

void WavestowViewController::layOutLogsTab() {
    // onLayout may run before the tab is built; without the container there is nothing to place.
    if (!logsContainerView) {
        return;
    }
    QWidget* container = logsContainerView;
    // Looked up before the layout, because the frame maths also needs to know whether all five
    // shuttles exist.
    const auto shuttles = shuttleButtons(transportView);

    LogsTabSizes sizes;
    sizes.width = container->width();
    sizes.height = container->height();
    sizes.zoomPresetCount = int(zoomPresetButtons.size());
    sizes.allShuttleButtons = shuttles.has_value();
    sizes.transportClockWidth = transportTimeLabel->width();
    sizes.hasSelections = !selections.empty();
    sizes.zoomMult = zoomMult;
    sizes.actionBarHeight = actionBarHeight;

    LogsTabMeasures measures;
    // layOutLogsTabFrames calls this with the lanes frame. Placing the scroll view first gives the
    // viewport size left after the scroll bar.
    measures.contentViewSize = [this](const QRectF& frame) {
        placeView(lanesScrollView, frame, flexibleWidth | flexibleHeight);
        return QSizeF(lanesScrollView->viewport()->size());
    };
    // The summary bar's line comes from relayOutLanes, which lays out the inner view at the given
    // width and height first.
    measures.summaryBarLine = [this, container](double width, double height) {
        return relayOutLanes(width, height, container);
    };

    // The date list always spans the full height at the left edge, placed before the other frames
    // are worked out.
    placeView(dateListScroll, QRectF(0, 0, kDateListWidth, sizes.height));
    const LogsTabFrames f = layOutLogsTabFrames(sizes, measures);

    if (QWidget* document = dateListScroll->widget()) {
        // Keeps the document at the list's width and leaves its height to the rows.
        document->resize(int(kDateListWidth), document->height());
    }
    placeView(filterBarView, f.filterBar, flexibleBottomMargin | flexibleWidth);
    layOutFilterBar();
    placeView(transportView, f.transport, flexibleWidth);
    placeView(zoomBarView, f.zoomBar, flexibleWidth);
    // Only the left edge moves; frameOf keeps the label's present y and size.
    QRectF caption = frameOf(zoomBarLabel);
    caption.moveLeft(f.zoomLabelX);
    placeView(zoomBarLabel, caption, flexibleLeftMargin | flexibleRightMargin);
    for (size_t i = 0; i < zoomPresetButtons.size(); ++i) {
        QRectF frame = frameOf(zoomPresetButtons[i]);
        frame.moveLeft(f.zoomPresetXs[i]);
        placeView(zoomPresetButtons[i], frame, flexibleLeftMargin | flexibleRightMargin);
    }
    layOutLaneCaptions(f.laneLabels, f.laneLabelsHeight);

    placeView(vuMeterL, f.meterL, flexibleLeftMargin | flexibleHeight);
    // Meters and the resize handle lie over the lanes, so each is restacked just above the scroll
    // area, or the lanes would cover them.
    stackAbove(vuMeterL, lanesScrollView);
    placeView(vuMeterR, f.meterR, flexibleLeftMargin | flexibleHeight);
    stackAbove(vuMeterR, lanesScrollView);
    placeView(actionBarResizeHandle, f.resizeHandle, flexibleWidth);
    stackAbove(actionBarResizeHandle, lanesScrollView);

    // Shuttles move only when all five exist and the layout returned positions. They share the
    // first button's y, and the clock moves with them.
    if (shuttles && f.shuttleXs) {
        const double y = frameOf((*shuttles)[0]).y();
        for (size_t k = 0; k < shuttles->size(); ++k) {
            QRectF frame = frameOf((*shuttles)[k]);
            frame.moveTo((*f.shuttleXs)[k], y);
            placeView((*shuttles)[k], frame, flexibleBottomMargin);
        }
        QRectF clockFrame = frameOf(transportTimeLabel);
        clockFrame.moveLeft(f.transportClockX);
        placeView(transportTimeLabel, clockFrame, flexibleBottomMargin);
    }
    QRectF nowPlaying = frameOf(nowPlayingLabel);
    nowPlaying.moveLeft(f.nowPlayingX);
    nowPlaying.setWidth(f.nowPlayingWidth);
    placeView(nowPlayingLabel, nowPlaying, flexibleBottomMargin | flexibleWidth);
    QRectF readout = frameOf(selectionInfoLabel);
    readout.moveLeft(f.selectionInfoX);
    placeView(selectionInfoLabel, readout, flexibleBottomMargin | flexibleLeftMargin);

    placeView(exportSelectionsButton, f.exportButton, flexibleLeftMargin);
    // The layout decides the gold button's visibility (f.exportButtonHidden) together with its
    // frame.
    exportSelectionsButton->setHidden(f.exportButtonHidden);
    placeView(emptyStateLabel, f.emptyState, flexibleLeftMargin | flexibleRightMargin);
    // Refreshed after placing, so the notice shows in its new frame.
    refreshEmptyStateOverlay();
}

void WavestowViewController::refreshEmptyStateOverlay() {
    if (!emptyStateLabel) {
        return;
    }
    // emptyStateText returns a notice only when one applies; no notice hides the label.
    if (const auto notice = emptyStateText(allMarkers, loadedManifest.has_value())) {
        emptyStateLabel->setText(*notice);
        emptyStateLabel->show();
    } else {
        emptyStateLabel->hide();
    }
}

void WavestowViewController::layOutLaneCaptions(const QRectF& frame, double visibleHeight) {
    placeView(laneLabelsColumn, frame, flexibleHeight);
    // The column gets the visible height and the action bar height, so its captions can line up
    // with the lanes.
    laneLabelsColumn->relayout(visibleHeight, actionBarHeight);
}

double WavestowViewController::relayOutLanes(double timelineWidth, double height,
                                             QWidget* container) {
    // Lays out the inner view at the timeline width and height first, so the summary bar's y is
    // current before it is mapped.
    lanesInnerView->relayout(timelineWidth, height, 0, actionBarHeight);
    // The summary bar's top edge, through the scroll area's offset, in the container.
    const QPointF top =
        lanesInnerView->mapTo(container, QPointF(0, lanesInnerView->summaryBar->y()));
    // Distance from the container's bottom up to the summary bar's top: a container 700 high with
    // the bar at y 520 gives 180.
    return container->height() - top.y();
}

void WavestowViewController::scrollLanesToPlayhead() {
    // Before the inner view has set a timeline width (0), its whole width is used instead.
    const double width =
        lanesInnerView->timelineWidth > 0 ? lanesInnerView->timelineWidth : lanesInnerView->width();
    const double visible = lanesScrollView->viewport()->width();
    const double offset = centredScrollOffset(playheadSec, width, lanesInnerView->width(), visible);
    // The offset is rounded to whole pixels for the scroll bar.
    lanesScrollView->horizontalScrollBar()->setValue(int(std::lround(offset)));
}

void WavestowViewController::updateLevelMeters() {
    if (vuMeterL) {
        // The levels are read with load(), and a meter missing is skipped.
        vuMeterL->setLevel(playbackLevelDbL.load());
    }
    if (vuMeterR) {
        vuMeterR->setLevel(playbackLevelDbR.load());
    }
}

// ---- Filter bar ------------------------------------------------------------------------

void WavestowViewController::layOutFilterBar() {
    // It runs from layOutLogsTab, which may come before the bar's parts exist.
    if (!filterBarView || !voicetracksOnlyButton || !vtCounterLabel) {
        return;
    }
    std::vector<QString> keys;
    std::vector<double> widths;
    // keys and widths stay in laneOrder order and only hold lanes that have a box, so index i
    // matches f.swatchXs[i].
    for (const QString& key : laneOrder()) {
        if (const auto box = filterCheckboxes.find(key); box != filterCheckboxes.end()) {
            keys.push_back(key);
            widths.push_back(box->second->sizeHint().width());
        }
    }
    const FilterBarFrames f = layOutFilterBarFrames(filterBarView->width(), widths);
    for (size_t i = 0; i < keys.size(); ++i) {
        QAbstractButton* box = filterCheckboxes.at(keys[i]);
        // Each box sits 18 pixels right of its swatch, as buildFilterBar placed it, at the width
        // its size hint asks for.
        placeView(box, QRectF(f.swatchXs[i] + 18, 13, widths[i], box->height()));
        if (auto* swatch = filterBarView->findChild<QWidget*>(swatchName(keys[i]),
                                                             Qt::FindDirectChildrenOnly)) {
            placeView(swatch, QRectF(f.swatchXs[i], 16, 14, 14));
        }
    }
    placeView(voicetracksOnlyButton, f.modeButton, flexibleLeftMargin);
    placeView(vtCounterLabel, f.counter, flexibleLeftMargin);
    // The counter shows only in Voicetracks Only mode, and only when the layout found room for it
    // (a non-empty frame).
    vtCounterLabel->setVisible(voicetracksOnly && !f.counter.isEmpty());
}

void WavestowViewController::filterChanged(QAbstractButton* sender) {
    // The object name is the lane key set in buildFilterBar; a sender without one is ignored.
    const QString key = sender ? sender->objectName() : QString();
    if (key.isEmpty()) {
        return;
    }
    if (sender->isChecked()) {
        visibleLanes.insert(key);
    } else {
        visibleLanes.erase(key);
    }
    // A full relayout redraws the lanes with the new visible set.
    layOutLogsTab();
}

void WavestowViewController::voicetracksOnlyClicked() {
    // The controller's flag, not the button's own toggle, holds the mode, so the button's state is
    // set here to match.
    voicetracksOnly = !voicetracksOnly;
    voicetracksOnlyButton->setChecked(voicetracksOnly);
    if (voicetracksOnly) {
        // The mode shows hour ticks and voicetracks only, and the check boxes are made to agree.
        visibleLanes = {QStringLiteral("hour"), QStringLiteral("vt")};
        for (const auto& [key, box] : filterCheckboxes) {
            box->setChecked(visibleLanes.count(key) > 0);
        }
        // Both "vt_start" and "vt" markers count; 12 of them read "1 of 12 voicetracks".
        const auto count = std::count_if(allMarkers.begin(), allMarkers.end(), [](const Marker& m) {
            return m.type == "vt_start" || m.type == "vt";
        });
        setFittedText(vtCounterLabel, QStringLiteral("1 of ") + QString::number(count) +
                                          QStringLiteral(" voicetracks"));
        vtCounterLabel->show();
    } else {
        // Leaving the mode shows every lane in laneOrder again, including lanes without a box, and
        // rechecks every box.
        visibleLanes = std::set<QString>(laneOrder().begin(), laneOrder().end());
        for (const auto& [key, box] : filterCheckboxes) {
            box->setChecked(true);
        }
        vtCounterLabel->hide();
    }
    layOutLogsTab();
}

// ---- Zoom presets ------------------------------------------------------------------------

void WavestowViewController::zoomPresetClicked(QAbstractButton* sender) {
    for (QPushButton* button : zoomPresetButtons) {
        // Checkable buttons would let a second click uncheck the current preset; unchecking all
        // and checking the sender keeps exactly one checked.
        button->setChecked(false);
    }
    sender->setChecked(true);
    const std::optional<double> factor = parseDouble(sender->objectName().toStdString());
    // A name that doesn't parse leaves zoomMult as it was, with the sender still checked.
    if (!factor) {
        return;
    }
    zoomMult = *factor;
    layOutLogsTab();
    // The scroll comes after the relayout, so it centres on the playhead in the lanes' new, zoomed
    // width.
    scrollLanesToPlayhead();
}

// ---- Transport -------------------------------------------------------------------------

void WavestowViewController::playButtonClicked() {
    togglePlayback();
}

void WavestowViewController::prevMarkerClicked() {
    // −1 and 1 pick the direction; markerJumpTarget finds the marker before or after playheadSec.
    jumpToMarker(-1);
}

void WavestowViewController::nextMarkerClicked() {
    jumpToMarker(1);
}

void WavestowViewController::jumpToMarker(int direction) {
    // When there is no marker that way, the playhead stays where it is.
    if (const auto target = markerJumpTarget(allMarkers, playheadSec, direction)) {
        jumpTo(*target);
    }
}

void WavestowViewController::jumpRelative(double seconds) {
    jumpTo(playheadSec + seconds);
}

void WavestowViewController::jumpRelativeHour(int hours) {
    // hourJumpTarget works out the target from the playhead and the number of hours.
    jumpTo(hourJumpTarget(playheadSec, hours));
}

void WavestowViewController::updateTransportReadouts() {
    if (transportTimeLabel) {
        // The clock is refitted to its label on each update, as in makeLabel.
        setFittedText(transportTimeLabel, formatTime(playheadSec));
    }
    if (nowPlayingLabel) {
        nowPlayingLabel->setText(nowPlayingText(allMarkers, playheadSec));
    }
}
