/*
 * Turns SIGTERM and SIGINT into a call from the event loop: the handler only writes one byte into
 * a socket pair, and a QSocketNotifier on the other end reads it and runs gHandler.
 */
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler may only write to a descriptor; the event loop reads the other end.
int gSignalPipe[2] = {-1, -1};
std::function<void()> gHandler;

void writeSignalByte(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

void install() {
    // If the pair cannot be made, gSignalPipe stays at -1 and the next onTerminationSignal call
    // tries again.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(gSignalPipe[1], &byte, 1) == 1 && gHandler) {
            gHandler();
        }
    });
    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

void onTerminationSignal(std::function<void()> handler) {
    if (gSignalPipe[0] < 0) {
        install();
    }
    gHandler = std::move(handler);
}
