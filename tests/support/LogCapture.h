#pragma once

#include <string>
#include <vector>

// Collects the log lines written while it lives (one capture at a time).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;
    // True when some line starts with prefix.
    bool containsPrefix(const std::string& prefix) const;
};
