#include "support/PrivateSoundServer.h"

#include "platform/PulseClient.h"
#include "support/Wait.h"

#include <QFile>
#include <QFileInfo>
#include <csignal>

PrivateSoundServer::PrivateSoundServer() : dir_(QDir::tempPath() + "/wavestow-sound-XXXXXX") {
    hadPreviousServer_ = qEnvironmentVariableIsSet("PULSE_SERVER");
    previousServer_ = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + dir_.path() + "/native").toUtf8());
    // The input is a tone played into a null sink of its own and read through a source that
    // follows its readers' latency. The server's own sine source has a fixed latency of 2 s and
    // pushes 2 s at once, so a stream opened on it waits about as long for its first audio as
    // the line input waits before it calls the input lost.
    QFile config(dir_.path() + "/default.pa");
    if (config.open(QIODevice::WriteOnly)) {
        config.write(
            QStringLiteral(
                "load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n"
                "load-module module-null-sink sink_name=wavestow_null rate=48000 channels=2\n"
                "set-default-sink wavestow_null\n"
                "load-module module-null-sink sink_name=wavestow_tone format=float32le rate=48000 "
                "channels=1\n"
                "load-module module-sine sink=wavestow_tone frequency=%2\n"
                "load-module module-remap-source source_name=wavestow_sine "
                "master=wavestow_tone.monitor\n"
                "set-default-source wavestow_sine\n")
                .arg(dir_.path())
                .arg(kInputToneHz)
                .toUtf8());
    }
}

PrivateSoundServer::~PrivateSoundServer() {
    if (isRunning()) {
        signal(SIGKILL);
    }
    warmReader_.kill();
    warmReader_.waitForFinished(5000);
    if (hadPreviousServer_) {
        qputenv("PULSE_SERVER", previousServer_);
    } else {
        qunsetenv("PULSE_SERVER");
    }
}

bool PrivateSoundServer::start(std::string* error) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    env.insert("HOME", dir_.path());
    env.remove("PULSE_SERVER");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("pulseaudio",
                   {"-n", "-F", dir_.path() + "/default.pa", "--daemonize=no",
                    "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                    "--log-target=stderr", "--log-level=error"});
    if (!process_.waitForStarted(10000)) {
        *error = "pulseaudio could not be started: " + process_.errorString().toStdString();
        return false;
    }
    const bool answers = waitUntil(
        [&] {
            PulseConnection probe;
            return !isRunning() || probe.connect("Wavestow test probe", 500, nullptr);
        },
        20000);
    if (!answers || !isRunning()) {
        *error = "the private sound server did not come up";
        return false;
    }
    // A low-latency reader of the input from the start, as the test command keeps one on its
    // shared server: the tone's null sink leaves its 2-second block mode, in which a freshly
    // opened stream may wait 2 s for its first or second delivery (a stall to the line input).
    // It does so at the end of its first block: once the reader has audio, every stream
    // opened on the input has it about every 100 ms. The reader's audio (8 kB a second) goes
    // into a file only to show that it came.
    warmReader_.kill();
    warmReader_.waitForFinished(5000);
    QProcessEnvironment readerEnv = QProcessEnvironment::systemEnvironment();
    readerEnv.insert("PULSE_SERVER", "unix:" + dir_.path() + "/native");
    warmReader_.setProcessEnvironment(readerEnv);
    const QString heard = dir_.path() + "/warm-reader.raw";
    warmReader_.setStandardOutputFile(heard, QIODevice::Truncate);
    warmReader_.start("parec", {"--latency-msec=20", "--format=u8", "--rate=8000", "--channels=1",
                                "-d", "wavestow_sine"});
    const bool reading = warmReader_.waitForStarted(10000) &&
                         waitUntil([&] { return QFileInfo(heard).size() > 0; }, 20000);
    if (!reading) {
        *error = "the private sound server's input could not be read";
        return false;
    }
    return true;
}

void PrivateSoundServer::signal(int signalNumber) {
    if (!isRunning()) {
        return;
    }
    ::kill(pid_t(process_.processId()), signalNumber);
    if (signalNumber == SIGKILL || signalNumber == SIGTERM) {
        process_.waitForFinished(20000);
    }
}
