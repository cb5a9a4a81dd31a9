// The day list: its rows, a click on a row, and today's row's dot and input lamps on every
// display tick.
#include "archive/Constants.h"
#include "archive/Theme.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "timeline/DateRowView.h"
#include "timeline/FlippedView.h"
#include "timeline/TabWidgets.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>

namespace {

constexpr QColor kColorDateListHeader = theme_detail::rgb(236, 236, 233);
constexpr int kHeaderHeight = 36;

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

QString rowHint(const QString& date, const QString& today) {
    if (date == today) {
        return QStringLiteral("Today's recording \u2014 click to view the live timeline.");
    }
    return QStringLiteral("Click to view ") + date + QStringLiteral(" on the timeline.");
}

} // namespace

void WavestowViewController::renderDateList() {
    auto* document =
        dateListScroll ? qobject_cast<FlippedView*>(dateListScroll->widget()) : nullptr;
    if (!document) {
        return;
    }
    // A row's own click handler may be what renders the list: the old rows leave the list at
    // once (the display tick walks it) and are deleted once that handler has returned.
    const QList<QWidget*> old = document->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : old) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }

    addHeader(document);
    int y = kHeaderHeight;
    const QString today = todayDateString();
    for (const DailyRecording& day : dailyRecordings) {
        auto* row = new DateRowView(day, this, document);
        const QString date = QString::fromStdString(day.date);
        if (date == selectedDate) {
            row->setSelected(true);
        }
        row->setGeometry(0, y, int(kDateListWidth), row->height());
        setWsHint(row, rowHint(date, today));
        row->show();
        y += row->height();
    }
    document->setGeometry(document->x(), document->y(), int(kDateListWidth),
                          std::max(y, dateListScroll->viewport()->height()));
}

void WavestowViewController::dateRowClicked(const QString& date) {
    if (QWidget* document = dateListScroll ? dateListScroll->widget() : nullptr) {
        for (DateRowView* row : document->findChildren<DateRowView*>(Qt::FindDirectChildrenOnly)) {
            row->setSelected(QString::fromStdString(row->recording().date) == date);
        }
    }
    selectAndLoadRecording(date);
}

void WavestowViewController::updateLiveDateRows() {
    QWidget* document = dateListScroll ? dateListScroll->widget() : nullptr;
    if (!document) {
        return;
    }
    for (QObject* child : document->children()) {
        auto* row = qobject_cast<DateRowView*>(child);
        if (!row || !row->recording().live) {
            continue;
        }
        row->updateRecordingIndicator();
        for (QObject* part : row->children()) {
            if (auto* cluster = qobject_cast<RecordingClusterView*>(part)) {
                cluster->updateLevels();
            }
        }
    }
}
