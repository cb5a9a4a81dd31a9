#pragma once

// The texts that show the selections: the transport's one-line readout and the title of the
// export-selections button.

#include "archive/DayModel.h"

#include <QString>
#include <optional>
#include <vector>

// "Pending: 01:01:01 — press ] to end" while a start is pending; else "Selections: —",
// "1 selection: 09:59:00 – 10:00:00 (00:01:00)" or "2 selections, total 00:02:00".
QString selectionReadout(const std::vector<Selection>& selections,
                         const std::optional<double>& pendingStartSec);
// "Export selection to file" for one, "Export 3 selections to file" for more.
QString exportSelectionsTitle(size_t count);
