#pragma once

// The shell's saved choices in appSettings(): the recorder's source and auto-resume.

#include "capture/WSRecorderSourceMode.h"

// "brightdeck_tcp" reads as the Brightdeck source; "line_input", nothing stored or any
// other value as line input. Reading never writes the default.
WSRecorderSourceMode savedSourceMode();
// Stores the mode's raw value at once; nothing else happens.
void saveSourceMode(WSRecorderSourceMode mode);

// "WavestowAutoResumeOnLaunch"; absent reads as false.
bool autoResumeOnLaunch();
// Stores the negation of the saved switch and returns the new value.
bool toggleAutoResumeOnLaunch();
