// The self-timing main behind minibench's benchmark.h. Arguments as Google Benchmark's:
// --benchmark_repetitions=N, --benchmark_min_time=SECONDS, --benchmark_filter=SUBSTRING,
// --benchmark_enable_random_interleaving=true (every repetition of every benchmark in one
// random order, so that a slow spell of a shared machine spreads over all of them).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"

namespace benchmark::internal {

namespace {
// The list is a function-local static, built on the first call, because the static initialisers
// that BENCHMARK creates in other source files may run before this file's own.
std::vector<Benchmark*>& registry() {
    static std::vector<Benchmark*> all;
    return all;
}

// Seconds for one run of the given number of iterations.
double timeOnce(const Benchmark& b, std::int64_t iterations, std::string& error) {
    // Built before the clock starts, so copying the arguments is not timed. What the function does
    // outside its loop is timed, unless the benchmark reports its own time.
    State state(iterations, b.args);
    const auto start = std::chrono::steady_clock::now();
    b.function(state);
    const auto stop = std::chrono::steady_clock::now();
    error = state.error();
    return b.manualTime ? state.manualSeconds()
                        : std::chrono::duration<double>(stop - start).count();
}

void print(const std::string& name, double seconds, std::int64_t iterations) {
    // The time is per iteration: 0.5 s over 1000 iterations prints 500.00 us. The same figure
    // fills the Time and CPU columns, since CPU time is not measured separately.
    const double us = seconds / double(iterations) * 1e6;
    std::printf("%-40s %12.2f us %12.2f us %10lld\n", name.c_str(), us, us,
                static_cast<long long>(iterations));
}
} // namespace

Benchmark* Benchmark::Arg(std::int64_t a) {
    // The first argument renames this entry, and each later one registers another. BM_x with
    // Arg(8) becomes BM_x/8; Arg(16) on that cuts the name back to BM_x and adds BM_x/16. Calls
    // chained afterwards act on the entry returned.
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
    // Entries live on the heap and are never freed, so the pointers held by BENCHMARK's statics
    // stay valid when the vector grows.
    registry().push_back(new Benchmark{name, function, {}});
    return registry().back();
}

} // namespace benchmark::internal

int main(int argc, char** argv) {
    using namespace benchmark::internal;
    int repetitions = 1;
    double minTime = 0.5;
    bool interleave = false;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // The number is the prefix's length with its equals sign, so the value starts right there.
        // Text that is no number gives 0, which becomes one repetition. Unknown arguments are
        // ignored.
        if (!std::strncmp(a, "--benchmark_repetitions=", 24))
            repetitions = std::max(1, std::atoi(a + 24));
        else if (!std::strncmp(a, "--benchmark_min_time=", 21))
            minTime = std::atof(a + 21);
        else if (!std::strncmp(a, "--benchmark_filter=", 19))
            filter = a + 19;
        else if (!std::strcmp(a, "--benchmark_enable_random_interleaving=true"))
            interleave = true;
    }
    std::printf("%-40s %15s %15s %10s\n", "Benchmark", "Time", "CPU", "Iterations");
    // The iteration count is settled once, so every repetition of a benchmark does the same amount
    // of work.
    struct Planned {
        const Benchmark* benchmark;
        std::int64_t iterations;
        std::vector<double> perIteration;
    };
    std::vector<Planned> planned;
    for (const Benchmark* b : registry()) {
        if (!filter.empty() && b->name.find(filter) == std::string::npos)
            continue;
        std::string error;
        // A fixed count, or one grown until a run takes the minimum time.
        std::int64_t iterations = b->iterations > 0 ? b->iterations : 1;
        double seconds = timeOnce(*b, iterations, error);
        // The upper bound ends the growth for a function whose reported time stays at zero.
        while (b->iterations == 0 && error.empty() && seconds < minTime &&
               iterations < (std::int64_t(1) << 40)) {
            // Aims 40 % past the minimum, growing at most tenfold a step. With a minimum of 0.5 s,
            // one iteration of 0.1 s gives a scale of 7. At 0.45 s the scale of about 1.56
            // truncates to one iteration, so the plus one is what makes it two.
            const double scale = seconds > 0 ? 1.4 * minTime / seconds : 10.0;
            iterations =
                std::max(iterations + 1, std::int64_t(double(iterations) * std::min(scale, 10.0)));
            seconds = timeOnce(*b, iterations, error);
        }
        if (!error.empty()) {
            std::printf("%-40s ERROR OCCURRED: '%s'\n", b->name.c_str(), error.c_str());
            continue;
        }
        planned.push_back({b, iterations, {}});
    }
    // Each planned index appears once per repetition: three benchmarks repeated twice give 0 1 2 0
    // 1 2, which the sort below turns into 0 0 1 1 2 2.
    std::vector<std::size_t> order;
    for (int r = 0; r < repetitions; ++r)
        for (std::size_t i = 0; i < planned.size(); ++i)
            order.push_back(i);
    if (interleave) {
        std::mt19937 random(static_cast<std::uint32_t>(
            std::chrono::steady_clock::now().time_since_epoch().count()));
        std::shuffle(order.begin(), order.end(), random);
    } else {
        std::stable_sort(order.begin(), order.end());
    }
    for (std::size_t i : order) {
        Planned& p = planned[i];
        std::string error;
        const double s = timeOnce(*p.benchmark, p.iterations, error);
        p.perIteration.push_back(s / double(p.iterations));
        print(p.benchmark->name, s, p.iterations);
        std::fflush(stdout);
    }
    if (repetitions > 1)
        for (Planned& p : planned) {
            std::vector<double>& t = p.perIteration;
            std::sort(t.begin(), t.end());
            const std::size_t n = t.size();
            const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
            // An even count averages the two middle times. The median is multiplied by the
            // iterations because print divides by them again.
            print(p.benchmark->name + "_median", median * double(p.iterations), p.iterations);
        }
    std::fflush(stdout);
    return 0;
}
