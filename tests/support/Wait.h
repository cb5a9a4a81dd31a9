#pragma once

#include <functional>

// Spins the event loop until done() holds or timeoutMs passes; returns done()'s last answer.
// The condition decides, never the time.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
