#pragma once

#include <cstdint>

// Reconnect delay before attempt n (1-based): 0.5 s doubling per attempt, at most 30 s, no
// jitter: 0.5, 1, 2, 4, 8, 16, 30, 30, ...
double reconnectDelaySec(int attempt);
// The same in whole milliseconds, the fraction dropped.
int64_t reconnectDelayMs(int attempt);

// Local time-out of a query whose "timeout_ms" on the wire is timeoutMs: the hub's own
// time-out plus room for its error answer to arrive, max(t + 500, 1.5 t), the fraction of
// 1.5 t dropped. Saturates instead of overflowing.
int64_t queryLocalTimeoutMs(int64_t timeoutMs);

// A time-out in milliseconds as a timer can take it: 0 for negative values, and capped so
// that a huge value cannot wrap into one that is already due.
int64_t timerDelayMs(int64_t ms);
