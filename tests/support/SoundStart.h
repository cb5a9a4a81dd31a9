#pragma once

// Starts that wait for their outcome, for tests that need the output or the input open
// before they go on: the event loop runs meanwhile, as the application's would.

#include "platform/CaptureInput.h"
#include "platform/PlaybackEngine.h"

#include <string>

// Starts the engine and spins the event loop until its outcome; false with the reason.
bool startEngineAndWait(PlaybackEngine& engine, std::string* error = nullptr);
// Starts the input and spins the event loop until its outcome; an open input delivers at once.
CaptureStart startInputAndWait(CaptureSource& input, CaptureSource::BufferHandler onBuffer);
