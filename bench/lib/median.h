// The median of a benchmark's samples (the mean of the middle two for an
// even count; 0 for none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolm::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace tolm::bench
