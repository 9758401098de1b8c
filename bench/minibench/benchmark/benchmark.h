// The part of Google Benchmark's interface that kycap-bench uses, for targets without the
// library (the 32-bit Windows build). Each benchmark runs for about a fixed time per
// repetition; minibench_main.cpp prints per-repetition times and the median in Google
// Benchmark's console format, so scripts/bench reads both alike.
#ifndef KYCAP_MINIBENCH_H
#define KYCAP_MINIBENCH_H

#include <cstdint>
#include <string>
#include <vector>

namespace benchmark {

class State {
  public:
    State(std::int64_t iterations, std::vector<std::int64_t> args)
        : remaining_(iterations), args_(std::move(args)) {}

    // What the range-for hands out; its destructor is user-provided so that an unused loop
    // variable draws no warning, as with the library's own.
    struct Value {
        ~Value() {}
    };
    struct Iterator {
        State* state;
        bool operator!=(const Iterator&) const { return state->remaining_ > 0; }
        void operator++() { --state->remaining_; }
        Value operator*() const { return {}; }
    };
    Iterator begin() { return {this}; }
    Iterator end() { return {this}; }

    std::int64_t range(std::size_t i) const { return args_.at(i); }
    void SkipWithError(const char* message) {
        error_ = message;
        remaining_ = 0;
    }
    const std::string& error() const { return error_; }
    // For a benchmark with UseManualTime: the time of the iteration just run.
    void SetIterationTime(double seconds) { manualSeconds_ += seconds; }
    double manualSeconds() const { return manualSeconds_; }

  private:
    std::int64_t remaining_;
    double manualSeconds_ = 0;
    std::vector<std::int64_t> args_;
    std::string error_;
};

using Function = void (*)(State&);

namespace internal {
struct Benchmark {
    std::string name;
    Function function;
    std::vector<std::int64_t> args;
    std::int64_t iterations = 0; // 0: as many as the minimum time takes
    bool manualTime = false;
    Benchmark* Arg(std::int64_t a);
    Benchmark* Apply(void (*apply)(Benchmark*)) {
        apply(this);
        return this;
    }
    Benchmark* Iterations(std::int64_t n) {
        iterations = n;
        return this;
    }
    Benchmark* UseManualTime() {
        manualTime = true;
        return this;
    }
};
Benchmark* registerBenchmark(const char* name, Function function);
} // namespace internal

template <class T> inline void DoNotOptimize(T const& value) {
    __asm__ __volatile__("" : : "r,m"(value) : "memory");
}
inline void ClobberMemory() {
    __asm__ __volatile__("" : : : "memory");
}

} // namespace benchmark

#define KYCAP_MINIBENCH_CONCAT2(a, b) a##b
#define KYCAP_MINIBENCH_CONCAT(a, b) KYCAP_MINIBENCH_CONCAT2(a, b)
#define BENCHMARK(fn)                                                                              \
    static ::benchmark::internal::Benchmark* KYCAP_MINIBENCH_CONCAT(kycapBench_, __LINE__) =       \
        ::benchmark::internal::registerBenchmark(#fn, fn)

#endif
