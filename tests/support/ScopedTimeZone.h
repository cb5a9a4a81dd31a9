#pragma once

// Sets TZ for one test and puts the process's own back afterwards, also when the test stops
// at a failed assertion. A POSIX rule ("UTC0", "XYZ-14") needs no time-zone database.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        set(zone);
    }
    ~ScopedTimeZone() {
        if (had_) {
            set(saved_.constData());
        } else {
            qunsetenv("TZ");
            tzset();
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Another zone within the same test.
    void set(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool had_;
    QByteArray saved_;
};
