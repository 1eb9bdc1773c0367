// The median the benchmarks report: robust against the odd run that a busy
// machine stretches.
#pragma once

#include <algorithm>
#include <vector>

// The middle value, or the mean of the two middle ones; -1 for no values, which
// no time can be.
inline double Median(std::vector<double> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
