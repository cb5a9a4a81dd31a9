#pragma once

// The repair of a recordings folder at start-up, before anything reads it. Beside an older
// ".m4a" day file the folder may hold interrupted temporaries ("<day file>.sb-<suffix>")
// while the day file itself is empty: the largest temporary takes the empty day file's
// place, the others are set aside as "<day file>.orphan-<n>.bak", and a sweep then removes
// empty temporaries and empty day audio files. Nothing is ever replaced by a rename and no
// temporary that holds data is removed. The sweep also meets the temporaries of whole-file
// writes that a crash left (".<day file>-XXXXXX"); see wholeWriteTempTarget. Every step is
// logged with "Wavestow recovery: ".

#include <QString>
#include <optional>

// The group of an interrupted temporary: its name cut just after the first ".m4a.sb-",
// with every ".sb-" then removed ("Wavestow_2026-05-01.m4a.sb-x1" -> "Wavestow_2026-05-01.m4a").
QString interruptedTempGroupKey(const QString& name);
bool isInterruptedTempName(const QString& name);

// The day file a whole-file write's temporary was made for: name is exactly "." + a day
// file's name ("Wavestow_<real date>." + mp3, m4a, json, csv or peaks) + "-" + six letters or
// digits (what mkostemp puts in); none for any other name.
std::optional<QString> wholeWriteTempTarget(const QString& name);

// Repairs folder; today's group (todayKey) is neither restored nor set aside. Does nothing
// when the folder cannot be listed. True when it moved or removed an entry (or tried to): the
// day list read before may be out of date.
bool repairRecordingsFolder(const QString& folder, const QString& todayKey);
