/*
 * Polls a condition while pumping Qt events, for tests that wait on asynchronous work.
 */
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // A last check after expiry catches a condition met during the final sleep.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(1000); // lets the other threads run
    }
    return true;
}
