#pragma once

#include <QString>

// Seconds as clock text: "HH:MM:SS", or "HH:MM" without seconds. Each field is cut toward
// zero (59.9 s reads 00:00:59), negative input counts as 0 and hours do not wrap at 24.
QString formatTime(double seconds, bool includeSeconds = true);
