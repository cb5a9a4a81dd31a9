/*
 * Counts the CPUs in the calling thread's affinity mask, or Qt's ideal count if that query fails.
 */
#include "platform/Processors.h"

#include <QThread>
#include <algorithm>
#include <sched.h>

int usableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(CPU_COUNT(&set), 1);
    }
    return std::max(QThread::idealThreadCount(), 1);
}
