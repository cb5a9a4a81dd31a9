#pragma once

// The texts of the selection export's dialogs, from the selections alone. Times read "HH:MM:SS" in
// whole seconds.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

// Shortest selection the transport and the summary bar keep (seconds).
inline constexpr double kMinSelectionSec = 0.05;

// The selections ordered by their earlier edge (stable), as the export lists and writes them.
std::vector<Selection> selectionsInTimeOrder(std::vector<Selection> selections);
// The plain sum of the lengths; overlaps count in full.
double totalSelectionLength(const std::vector<Selection>& selections);

// "selection" or "selections" after a count.
QString selectionNoun(size_t count);

// The confirmation before the save dialog.
QString exportConfirmationTitle(size_t count);
QString exportConfirmationText(const std::vector<Selection>& selections);
// The save dialog's message.
QString exportPanelMessage(size_t count);
// The file name the save dialog proposes for a day key.
QString proposedSelectionsFileName(const QString& dayKey);
// The success alert's text.
QString exportSuccessText(size_t count, double totalSec, const QString& path);

// The day the proposed name carries: the day key in the loaded file's name
// ("Wavestow_<day key>.<ext>"), else that file's base name (the test recording), else,
// with nothing loaded, the day selected in the list.
QString exportDayLabel(const std::optional<QString>& loadedPath, const QString& selectedDate);
