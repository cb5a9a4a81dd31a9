#pragma once

// The rows of the day list. Only the days in the visible part of the list, and one more on
// either side, have a row view; the views are handed from day to day as the list scrolls,
// so a list of ten years costs what a screenful costs. The rows' places come from the days
// alone (a row's height follows from its day), so the whole list is laid out without views.

#include "archive/DayModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <map>
#include <vector>

class DateRowView;
class QScrollArea;
class QWidget;
class WavestowViewController;

// The top of each day's row in the list's document (below a header headerHeight high), and
// after them the end of the last row: days.size() + 1 values.
std::vector<int> dateRowTops(const std::vector<DailyRecording>& days, int headerHeight);

// The rows [first, last) that meet the band of the document from top, height high, widened
// by margin rows on either side; tops as dateRowTops gives them.
struct RowSpan {
    size_t first = 0;
    size_t last = 0;
};
RowSpan rowsInBand(const std::vector<int>& tops, int top, int height, size_t margin);

// The hover hint of a day's row.
QString dateRowHint(const QString& date, const QString& today);

class DateListRows : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 36;

    // Rows go into document, the widget of scroll.
    DateListRows(WavestowViewController* controller, QScrollArea* scroll, QWidget* document);

    // Lists days (newest first) with selectedDate highlighted and sizes the document; the
    // rows in view are laid out at once.
    void showDays(const std::vector<DailyRecording>& days, const QString& selectedDate,
                  const QString& today);
    // Highlights the row of date and no other.
    void select(const QString& date);
    // A new state of a listed day (today's row refreshed live): kept for when its row comes
    // into view, and drawn in place when it is in view. False when the day is not listed.
    bool updateDay(const DailyRecording& day);

    // The row views that show a day now, top to bottom.
    std::vector<DateRowView*> shownRows() const;
    DateRowView* shownRow(const QString& date) const;
    // Where a listed day's row lies in the document; empty when the day is not listed.
    QRect rowFrame(const QString& date) const;
    const std::vector<DailyRecording>& days() const { return days_; }
    // Row views made so far (shown or spare).
    size_t rowViewCount() const { return shownRows_.size() + spareRows_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeRows();
    int visibleHeight() const;
    DateRowView* takeRowFor(const DailyRecording& day);
    void bind(DateRowView* row, size_t index);

    QPointer<WavestowViewController> controller_;
    QScrollArea* scroll_;
    QWidget* document_;
    std::vector<DailyRecording> days_;
    std::vector<int> tops_{kHeaderHeight};
    QString selected_;
    QString today_;
    std::map<size_t, DateRowView*> shownRows_; // by index into days_
    std::vector<DateRowView*> spareRows_;      // hidden, ready for another day
};
