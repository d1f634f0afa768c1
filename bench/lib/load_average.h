// The machine's load average over the last minute, printed with the
// figures of a benchmark run on a shared machine.
#pragma once

#include <fstream>

namespace tolm::bench {

inline double loadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace tolm::bench
