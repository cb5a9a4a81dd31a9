#pragma once

// A sound server of the test's own: a PulseAudio server in a temporary folder of its own,
// with its own socket, that the test starts, kills or stops and starts again. While the
// object lives, PULSE_SERVER names it (the earlier value comes back at the end), so
// everything in the process that connects reaches this server and no other.
//
// Its default output is a null sink ("wavestow_null"); its default input ("wavestow_sine",
// float mono at 48 kHz) is a tone of kInputToneHz, which always delivers (a low-latency reader
// keeps it delivering every few milliseconds).

#include <QProcess>
#include <QTemporaryDir>
#include <string>

class PrivateSoundServer {
public:
    static constexpr double kInputToneHz = 997.0;
    static constexpr const char* kSinkMonitor = "wavestow_null.monitor";

    PrivateSoundServer();
    ~PrivateSoundServer(); // kills the server

    // Starts the server and waits until it answers; false with the reason.
    bool start(std::string* error);
    // Sends the signal; for one that ends the server (SIGKILL, SIGTERM) waits until it has.
    void signal(int signalNumber);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QProcess warmReader_; // keeps the input's latency low
    QByteArray previousServer_;
    bool hadPreviousServer_ = false;
};
