/*
 * Keeps a day list that only has views for the rows near the visible band. dateRowTops places
 * every row from the days alone, and rowsInBand turns the scroll position into a span of row
 * indices. placeRows then binds row views to the indices in that span and moves the rest into a
 * hidden spare pool. days_, tops_, shownRows_ (index to view) and spareRows_ must stay consistent:
 * showDays replaces all four together. Scrolling and viewport resizes re-run placeRows, through
 * the scroll bar's signal and the event filter; select and updateDay change only state and the
 * shown views.
 */
#include "timeline/DateListRows.h"

#include "archive/Constants.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "timeline/DateRowView.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// Compares every field a row view is built from, so a view that is handed back its own day with
// nothing changed skips a rebuild.
bool sameDay(const DailyRecording& a, const DailyRecording& b) {
    return a.date == b.date && a.dayOfWeek == b.dayOfWeek && a.live == b.live &&
           a.recorded == b.recorded && a.markerCount == b.markerCount && a.warning == b.warning &&
           a.expiresInDays == b.expiresInDays && a.audioURL == b.audioURL;
}

} // namespace

// With a header of 36 and two days of heights 61 and 79 (one with a warning), the result is {36,
// 97, 176}: one top per day plus the end of the last row.
std::vector<int> dateRowTops(const std::vector<DailyRecording>& days, int headerHeight) {
    std::vector<int> tops;
    tops.reserve(days.size() + 1);
    int y = headerHeight;
    for (const DailyRecording& day : days) {
        tops.push_back(y);
        y += dateRowHeight(day);
    }
    tops.push_back(y);
    return tops;
}

RowSpan rowsInBand(const std::vector<int>& tops, int top, int height, size_t margin) {
    // A single value means no rows, because tops always carries the closing end. A band with no
    // height meets nothing.
    if (tops.size() < 2 || height <= 0) {
        return {};
    }
    const size_t count = tops.size() - 1;
    // The first row whose bottom lies below the band's top, and the first whose top lies at
    // or below the band's bottom.
    const auto first =
        size_t(std::upper_bound(tops.begin() + 1, tops.end(), top) - (tops.begin() + 1));
    const auto last =
        size_t(std::lower_bound(tops.begin(), tops.end() - 1, top + height) - tops.begin());
    RowSpan span;
    // Subtracting the margin only when it fits keeps the unsigned index from wrapping below zero.
    span.first = first > margin ? first - margin : 0;
    span.last = std::min(count, std::max(last, first) + margin);
    // Keeps first no greater than last, so [first, last) is at worst empty.
    if (span.first > span.last) {
        span.first = span.last;
    }
    return span;
}

QString dateRowHint(const QString& date, const QString& today) {
    if (date == today) {
        return QStringLiteral("Today's recording \u2014 click to view the live timeline.");
    }
    return QStringLiteral("Click to view ") + date + QStringLiteral(" on the timeline.");
}

DateListRows::DateListRows(WavestowViewController* controller, QScrollArea* scroll,
                           QWidget* document)
    : QObject(document), controller_(controller), scroll_(scroll), document_(document) {
    // Every scroll step re-places the rows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DateListRows::placeRows);
    // A taller list shows more rows.
    scroll_->viewport()->installEventFilter(this);
}

void DateListRows::showDays(const std::vector<DailyRecording>& days, const QString& selectedDate,
                            const QString& today) {
    days_ = days;
    // tops_ is rebuilt together with days_ because every row index in shownRows_ and every
    // geometry in bind reads both.
    tops_ = dateRowTops(days_, kHeaderHeight);
    selected_ = selectedDate;
    today_ = today;
    // Every row view becomes free for the new list; a view that showed a day goes back to
    // that day when it is still in view (the same view, drawn in place).
    for (const auto& [index, row] : shownRows_) {
        spareRows_.push_back(row);
    }
    shownRows_.clear();
    // The document is at least as tall as the viewport, whatever the list's length.
    document_->setGeometry(document_->x(), document_->y(), int(kDateListWidth),
                           std::max(tops_.back(), scroll_->viewport()->height()));
    placeRows();
}

void DateListRows::select(const QString& date) {
    selected_ = date;
    for (const auto& [index, row] : shownRows_) {
        // Matches on the date each view currently holds, not on its index.
        row->setSelected(QString::fromStdString(row->recording().date) == date);
    }
}

bool DateListRows::updateDay(const DailyRecording& day) {
    for (size_t i = 0; i < days_.size(); ++i) {
        // Only the first entry with a matching date is replaced.
        if (days_[i].date != day.date) {
            continue;
        }
        days_[i] = day;
        if (auto shown = shownRows_.find(i); shown != shownRows_.end()) {
            // A day out of view has no view; it picks up the new state from days_ when bind next
            // gives it one.
            shown->second->updateLive(day);
        }
        return true;
    }
    return false;
}

std::vector<DateRowView*> DateListRows::shownRows() const {
    std::vector<DateRowView*> rows;
    // shownRows_ is a std::map ordered by index, so the views come out top to bottom.
    rows.reserve(shownRows_.size());
    for (const auto& [index, row] : shownRows_) {
        rows.push_back(row);
    }
    return rows;
}

DateRowView* DateListRows::shownRow(const QString& date) const {
    const std::string key = date.toStdString();
    for (const auto& [index, row] : shownRows_) {
        // Only shown views are searched; a day scrolled out of view gives nullptr.
        if (row->recording().date == key) {
            return row;
        }
    }
    return nullptr;
}

QRect DateListRows::rowFrame(const QString& date) const {
    const std::string key = date.toStdString();
    for (size_t i = 0; i < days_.size(); ++i) {
        if (days_[i].date == key) {
            // tops_ holds one more value than days_, so tops_[i + 1] always exists for a listed
            // day.
            return QRect(0, tops_[i], int(kDateListWidth), tops_[i + 1] - tops_[i]);
        }
    }
    return {};
}

int DateListRows::visibleHeight() const {
    // A list not yet shown has not sized its visible area: the scroll area's own height
    // stands for it.
    return std::max(scroll_->viewport()->height(), scroll_->height());
}

bool DateListRows::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the viewport matter here; the event is still passed on to the base filter.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        placeRows();
    }
    return QObject::eventFilter(watched, event);
}

void DateListRows::placeRows() {
    const int top = scroll_->verticalScrollBar()->value();
    // A margin of one row on either side keeps the row next to the band ready when scrolling
    // starts.
    const RowSpan span = rowsInBand(tops_, top, visibleHeight(), 1);
    for (auto it = shownRows_.begin(); it != shownRows_.end();) {
        // Views outside the span go back to the pool; erase returns the next entry, so the loop
        // stays valid.
        if (it->first < span.first || it->first >= span.last) {
            spareRows_.push_back(it->second);
            it = shownRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = span.first; i < span.last; ++i) {
        // An index that is already shown keeps its view without being bound again; select and
        // updateDay keep such views current.
        if (shownRows_.count(i) == 0) {
            DateRowView* row = takeRowFor(days_[i]);
            shownRows_[i] = row;
            bind(row, i);
        }
    }
    // Views not needed now wait hidden; the next scroll or list takes them.
    for (DateRowView* spare : spareRows_) {
        // Every spare is hidden, including views released just above.
        spare->setVisible(false);
    }
}

DateRowView* DateListRows::takeRowFor(const DailyRecording& day) {
    // Prefer the view that showed this day last, then any free view, then a new one.
    auto found = std::find_if(spareRows_.begin(), spareRows_.end(),
                              [&](DateRowView* row) { return row->recording().date == day.date; });
    if (found == spareRows_.end() && !spareRows_.empty()) {
        // With no view that showed this date, the last spare is taken.
        found = spareRows_.end() - 1;
    }
    if (found != spareRows_.end()) {
        DateRowView* row = *found;
        spareRows_.erase(found);
        return row;
    }
    // New views are children of document_, which owns them; the list never deletes them, it only
    // reuses them.
    return new DateRowView(day, controller_, document_);
}

void DateListRows::bind(DateRowView* row, size_t index) {
    const DailyRecording& day = days_[index];
    // Rebuilding is skipped when the view already shows exactly this day.
    if (!sameDay(row->recording(), day)) {
        row->setRecording(day);
    }
    const QString date = QString::fromStdString(day.date);
    row->setSelected(date == selected_);
    // The row's place and height come from tops_, the same values rowFrame reports.
    row->setGeometry(0, tops_[index], int(kDateListWidth), tops_[index + 1] - tops_[index]);
    setWsHint(row, dateRowHint(date, today_));
    row->setVisible(true);
}
