#include "platform/Processors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

// The count follows the affinity mask, not the machine's processors: a thread pinned to one
// CPU (as taskset pins a process) is told one.
TEST(Processors, CountFollowsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(usableProcessorCount(), CPU_COUNT(&all));

    int pinnedCount = 0;
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        if (sched_setaffinity(0, sizeof(one), &one) == 0) {
            pinnedCount = usableProcessorCount();
        }
    });
    pinned.join();
    EXPECT_EQ(pinnedCount, 1);
}
