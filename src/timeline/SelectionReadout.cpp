/*
 * Builds the selection readouts. A pending start outranks any finished selections; otherwise the
 * wording depends on whether there are none, one or several.
 */
#include "timeline/SelectionReadout.h"

#include "timeline/FormatTime.h"

QString selectionReadout(const std::vector<Selection>& selections,
                         const std::optional<double>& pendingStartSec) {
    if (pendingStartSec) {
        return QStringLiteral("Pending: ") + formatTime(*pendingStartSec) +
               QStringLiteral(" \u2014 press ] to end");
    }
    if (selections.empty()) {
        return QStringLiteral("Selections: \u2014");
    }
    if (selections.size() == 1) {
        const Selection& s = selections.front();
        return QStringLiteral("1 selection: ") + formatTime(s.lowSec()) +
               QStringLiteral(" \u2013 ") + formatTime(s.highSec()) + QStringLiteral(" (") +
               formatTime(s.durationSec()) + QStringLiteral(")");
    }
    // Several selections show only a total, which is the plain sum of their durations, so
    // overlapping time counts once for each selection it falls in.
    double total = 0;
    for (const Selection& s : selections) {
        total += s.durationSec();
    }
    return QString::number(selections.size()) + QStringLiteral(" selections, total ") +
           formatTime(total);
}

QString exportSelectionsTitle(size_t count) {
    // Only a count of exactly 1 is singular; 0 reads "Export 0 selections to file".
    if (count == 1) {
        return QStringLiteral("Export selection to file");
    }
    return QStringLiteral("Export ") + QString::number(count) +
           QStringLiteral(" selections to file");
}
