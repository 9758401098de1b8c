// The self-timing main behind minibench's benchmark.h. Arguments as Google Benchmark's:
// --benchmark_repetitions=N, --benchmark_min_time=SECONDS, --benchmark_filter=SUBSTRING.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"

namespace benchmark::internal {

namespace {
std::vector<Benchmark*>& registry() {
    static std::vector<Benchmark*> all;
    return all;
}

// Seconds for one run of the given number of iterations.
double timeOnce(const Benchmark& b, std::int64_t iterations, std::string& error) {
    State state(iterations, b.args);
    const auto start = std::chrono::steady_clock::now();
    b.function(state);
    const auto stop = std::chrono::steady_clock::now();
    error = state.error();
    return std::chrono::duration<double>(stop - start).count();
}

void print(const std::string& name, double seconds, std::int64_t iterations) {
    const double us = seconds / double(iterations) * 1e6;
    std::printf("%-40s %12.2f us %12.2f us %10lld\n", name.c_str(), us, us,
                static_cast<long long>(iterations));
}
} // namespace

Benchmark* Benchmark::Arg(std::int64_t a) {
    if (args.empty()) {
        args.push_back(a);
        name += "/" + std::to_string(a);
        return this;
    }
    std::string base = name.substr(0, name.rfind('/'));
    Benchmark* copy = registerBenchmark(base.c_str(), function);
    copy->args.push_back(a);
    copy->name += "/" + std::to_string(a);
    return copy;
}

Benchmark* registerBenchmark(const char* name, Function function) {
    registry().push_back(new Benchmark{name, function, {}});
    return registry().back();
}

} // namespace benchmark::internal

int main(int argc, char** argv) {
    using namespace benchmark::internal;
    int repetitions = 1;
    double minTime = 0.5;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strncmp(a, "--benchmark_repetitions=", 24))
            repetitions = std::max(1, std::atoi(a + 24));
        else if (!std::strncmp(a, "--benchmark_min_time=", 21))
            minTime = std::atof(a + 21);
        else if (!std::strncmp(a, "--benchmark_filter=", 19))
            filter = a + 19;
    }
    std::printf("%-40s %15s %15s %10s\n", "Benchmark", "Time", "CPU", "Iterations");
    for (const Benchmark* b : registry()) {
        if (!filter.empty() && b->name.find(filter) == std::string::npos)
            continue;
        std::string error;
        // Grow the iteration count until one run takes the minimum time.
        std::int64_t iterations = 1;
        double seconds = timeOnce(*b, iterations, error);
        while (error.empty() && seconds < minTime && iterations < (std::int64_t(1) << 40)) {
            const double scale = seconds > 0 ? 1.4 * minTime / seconds : 10.0;
            iterations =
                std::max(iterations + 1, std::int64_t(double(iterations) * std::min(scale, 10.0)));
            seconds = timeOnce(*b, iterations, error);
        }
        if (!error.empty()) {
            std::printf("%-40s ERROR OCCURRED: '%s'\n", b->name.c_str(), error.c_str());
            continue;
        }
        std::vector<double> perIteration;
        for (int r = 0; r < repetitions; ++r) {
            const double s = timeOnce(*b, iterations, error);
            perIteration.push_back(s / double(iterations));
            print(b->name, s, iterations);
        }
        std::sort(perIteration.begin(), perIteration.end());
        const std::size_t n = perIteration.size();
        const double median =
            n % 2 ? perIteration[n / 2] : (perIteration[n / 2 - 1] + perIteration[n / 2]) / 2;
        if (repetitions > 1)
            print(b->name + "_median", median * double(iterations), iterations);
        std::fflush(stdout);
    }
    return 0;
}
