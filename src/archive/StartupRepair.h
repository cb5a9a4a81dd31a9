#pragma once

// The repair of a recordings folder at start-up, before anything reads it. Beside an older
// ".m4a" day file the folder may hold interrupted temporaries ("<day file>.sb-<suffix>")
// while the day file itself is empty: the largest temporary takes the empty day file's
// place, the others are set aside as "<day file>.orphan-<n>.bak", and a sweep then removes
// empty temporaries and empty day audio files. Nothing is ever replaced by a rename. The
// sweep also meets what a crash left of two other kinds of write:
// - a whole-file write's temporary (".<day file>-XXXXXX", see wholeWriteTempTarget): removed
//   when empty, and at any size when it is the marker log's (it only ever holds the log's
//   fixed header) or a manifest's beside the day's manifest (an older copy of it); one named
//   for audio, or a manifest's beside no manifest (maybe the only record of the day's start),
//   is set aside like the others when it holds data;
// - a waveform cache save's temporary ("<day>.peaks.XXXXXX", see isPeaksSaveTempName), left
//   where the file system has no unnamed temporary files: removed at any size, since the
//   cache is computed again from the day's audio.
// No other temporary that holds data is removed. Every decision is taken on the entry
// itself: a link is never followed. Every step is logged with "Wavestow recovery: ".

#include <QString>
#include <optional>

// The group of an interrupted temporary: its name cut just after the first ".m4a.sb-",
// with every ".sb-" then removed ("Wavestow_2026-05-01.m4a.sb-x1" -> "Wavestow_2026-05-01.m4a").
QString interruptedTempGroupKey(const QString& name);
bool isInterruptedTempName(const QString& name);

// The day file a whole-file write's temporary was made for: name is exactly "." + a day
// file's name ("Wavestow_<real date>." + mp3, m4a, json or csv) + "-" + six letters or
// digits (what mkostemp puts in); none for any other name. The waveform cache is never
// written this way.
std::optional<QString> wholeWriteTempTarget(const QString& name);

// True when name is exactly a day's waveform cache name ("Wavestow_<real date>.peaks") +
// "." + six ASCII letters: the temporary a QSaveFile save of the cache leaves when the
// process ends before its commit on a file system without unnamed temporary files (where it
// has them, nothing is left).
bool isPeaksSaveTempName(const QString& name);

// Repairs folder; today's group (todayKey) is neither restored nor set aside. Does nothing
// when the folder cannot be listed. True when it moved or removed an entry (or tried to): the
// day list read before may be out of date.
bool repairRecordingsFolder(const QString& folder, const QString& todayKey);
