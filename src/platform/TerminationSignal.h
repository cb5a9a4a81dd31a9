#pragma once

// SIGTERM (a newer launch, the session ending) and SIGINT (Ctrl+C in a terminal) become one
// call on the GUI thread, so the application can stop recording cleanly before it quits.

#include <functional>

// Installs the signal handlers once and makes handler the one to call; called again it only
// replaces the handler. Needs a running QCoreApplication; each signal that arrives calls the
// handler once, from the event loop.
void onTerminationSignal(std::function<void()> handler);
