#pragma once

// How many processors the calling thread may run on: the CPUs of its affinity mask (a
// process started under taskset or in a limited container counts only those), at least 1.
int usableProcessorCount();
