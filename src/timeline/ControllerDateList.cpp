// The day list: its header and rows, a click on a row, and today's row's dot and input lamps
// on every display tick.
#include "archive/Constants.h"
#include "archive/Theme.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "timeline/DateListRows.h"
#include "timeline/DateRowView.h"
#include "timeline/FlippedView.h"
#include "timeline/TabWidgets.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>

namespace {

constexpr QColor kColorDateListHeader = theme_detail::rgb(236, 236, 233);
constexpr int kHeaderHeight = DateListRows::kHeaderHeight;

void addHeader(FlippedView* document) {
    auto* header = new FilledBox(kColorDateListHeader, document);
    header->setGeometry(0, 0, int(kDateListWidth), kHeaderHeight);
    auto* title = new QLabel(QStringLiteral("DAILY RECORDINGS"), header);
    title->setFont(systemFont(13, QFont::Bold));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, theme_detail::white(0.4));
    title->setPalette(palette);
    title->setGeometry(14, 10, 250, 20);
    auto* separator = new FilledBox(kColorDateListSep, header);
    separator->setGeometry(0, kHeaderHeight - 1, int(kDateListWidth), 1);
    header->show();
}

} // namespace

void WavestowViewController::renderDateList() {
    auto* document =
        dateListScroll ? qobject_cast<FlippedView*>(dateListScroll->widget()) : nullptr;
    if (!document) {
        return;
    }
    // The header and the row views are made once; a render hands the views the days now in
    // view, so its cost does not grow with the number of days.
    if (!dateListRows) {
        addHeader(document);
        dateListRows = new DateListRows(this, dateListScroll, document);
    }
    ++dateListRenderCount;
    dateListRows->showDays(dailyRecordings, selectedDate, todayDateString());
}

void WavestowViewController::dateRowClicked(const QString& date) {
    if (dateListRows) {
        dateListRows->select(date);
    }
    selectAndLoadRecording(date);
}

void WavestowViewController::updateLiveDateRows() {
    if (!dateListRows) {
        return;
    }
    for (DateRowView* row : dateListRows->shownRows()) {
        if (!row->recording().live) {
            continue;
        }
        row->updateRecordingIndicator();
        if (RecordingClusterView* cluster = row->cluster()) {
            cluster->updateLevels();
        }
    }
}
