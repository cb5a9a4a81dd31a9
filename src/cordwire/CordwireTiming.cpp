#include "cordwire/CordwireTiming.h"

#include "cordwire/CordwireTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

double reconnectDelaySec(int attempt) {
    const int n = std::max(attempt, 1);
    // pow grows to infinity rather than wrapping, so the cap holds for any count.
    const double delay = kInitialReconnectDelaySec * std::pow(kReconnectBackoffFactor, n - 1);
    return std::min(delay, kMaxReconnectDelaySec);
}

int64_t reconnectDelayMs(int attempt) {
    return static_cast<int64_t>(std::floor(reconnectDelaySec(attempt) * 1000.0));
}

int64_t queryLocalTimeoutMs(int64_t timeoutMs) {
    constexpr int64_t maxValue = std::numeric_limits<int64_t>::max();
    const int64_t withMargin = timeoutMs > maxValue - 500 ? maxValue : timeoutMs + 500;
    // t + t / 2 is the whole part of 1.5 t (integer division drops the fraction toward zero).
    int64_t scaled = withMargin;
    if (timeoutMs >= 0) {
        scaled = timeoutMs > maxValue / 3 * 2 ? maxValue : timeoutMs + timeoutMs / 2;
    }
    return std::max(withMargin, scaled);
}

int64_t timerDelayMs(int64_t ms) {
    constexpr int64_t longest = std::numeric_limits<int>::max();
    return std::clamp<int64_t>(ms, 0, longest);
}
