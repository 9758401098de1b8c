// Timings collected by the measuring programs, and their quantiles.
#ifndef KYCAP_BENCH_SAMPLES_H
#define KYCAP_BENCH_SAMPLES_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kycap::bench {

struct Samples {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    // The value at quantile q (0.5 the median, 1 the largest); 0 for no samples.
    double at(double q) const {
        std::vector<double> sorted(values);
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty())
            return 0;
        const std::size_t i =
            std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()));
        return sorted[i];
    }
};

} // namespace kycap::bench

#endif
