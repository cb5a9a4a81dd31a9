/*
 * Builds the texts of the export dialogs from the selections or their count. The confirmation text
 * lists the selections through selectionsInTimeOrder and totals them with totalSelectionLength.
 * The count-based texts take their noun from selectionNoun.
 */
#include "timeline/SelectionTexts.h"

#include "archive/DayFiles.h"
#include "archive/DayList.h"
#include "timeline/FormatTime.h"

#include <QFileInfo>

#include <QStringList>
#include <algorithm>

std::vector<Selection> selectionsInTimeOrder(std::vector<Selection> selections) {
    // stable_sort keeps selections with equal earlier edges in their given order. The vector is
    // taken by value, so the caller's order is left unchanged.
    std::stable_sort(
        selections.begin(), selections.end(),
        [](const Selection& a, const Selection& b) { return a.lowSec() < b.lowSec(); });
    return selections;
}

double totalSelectionLength(const std::vector<Selection>& selections) {
    double total = 0;
    for (const Selection& s : selections) {
        total += s.durationSec();
    }
    return total;
}

QString selectionNoun(size_t count) {
    // Only a count of exactly 1 is singular, so 0 reads "0 selections".
    return count == 1 ? QStringLiteral("selection") : QStringLiteral("selections");
}

QString exportConfirmationTitle(size_t count) {
    return QStringLiteral("Save ") + QString::number(count) + QLatin1Char(' ') +
           selectionNoun(count) + QStringLiteral(" into a single file");
}

QString exportConfirmationText(const std::vector<Selection>& selections) {
    QStringList lines;
    int number = 1;
    // Lines are numbered from 1 in time order. The total below is taken from the unsorted list,
    // which gives the same sum.
    for (const Selection& s : selectionsInTimeOrder(selections)) {
        lines << QStringLiteral("  ") + QString::number(number++) + QStringLiteral(". ") +
                     formatTime(s.lowSec()) + QStringLiteral(" \u2013 ") + formatTime(s.highSec()) +
                     QStringLiteral("   (") + formatTime(s.durationSec()) + QLatin1Char(')');
    }
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\nTotal length: ") +
           formatTime(totalSelectionLength(selections)) +
           QStringLiteral("\n\nClick Browse to choose where the combined MP3 should be saved.");
}

QString exportPanelMessage(size_t count) {
    return QStringLiteral("Save ") + QString::number(count) + QLatin1Char(' ') +
           selectionNoun(count) + QStringLiteral(" into one MP3 file");
}

QString proposedSelectionsFileName(const QString& dayKey) {
    return dayKey + QStringLiteral("_selections.mp3");
}

QString exportSuccessText(size_t count, double totalSec, const QString& path) {
    return QStringLiteral("Wrote ") + QString::number(count) + QLatin1Char(' ') +
           selectionNoun(count) + QStringLiteral(" (total ") + formatTime(totalSec) +
           QStringLiteral(") to:\n\n") + path;
}

QString exportDayLabel(const std::optional<QString>& loadedPath, const QString& selectedDate) {
    if (!loadedPath) {
        return selectedDate;
    }
    // With a file loaded, the name's day key is used when dayKeyOfFile finds one, and otherwise
    // the file name without its last suffix. The selected date is used only when no file is
    // loaded.
    return dayKeyOfFile(*loadedPath).value_or(QFileInfo(*loadedPath).completeBaseName());
}
