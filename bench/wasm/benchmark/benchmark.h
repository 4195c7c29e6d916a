// A stand-in for Google Benchmark, for the benchmark programs of the browser build: the
// same bench_*.cpp sources, compiled to WebAssembly and run by Node.js (V8, the engine of
// Chromium), which Debian's Google Benchmark cannot be built for. It offers only what
// those programs use.
//
// Each benchmark runs enough iterations for 50 ms of CPU time, then seven times as many
// again; the median of the seven is printed as CPU nanoseconds per iteration, in the
// lines of Google Benchmark's own aggregate report ("NAME_median  WALL ns  CPU ns  N"),
// so that bench/bench_wasm.py reads both alike. CPU time is the process's (Node.js's
// process.cpuUsage), which other work on a shared machine stretches far less than the
// wall clock. --benchmark_filter=REGEX chooses benchmarks; other flags are ignored.
#pragma once

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace benchmark {

namespace internal {

// CPU seconds of the whole process so far.
EM_JS(double, cpuSeconds, (), {
    const used = process.cpuUsage();
    return (used.user + used.system) / 1e6;
});

}  // namespace internal

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond };

// A reported figure; only its value is printed.
struct Counter {
    enum Flags { kDefaults = 0, kIsIterationInvariantRate = 1 };
    Counter(double v = 0.0, Flags = kDefaults) : value(v) {}
    double value;
};

// One run of a benchmark: `for (auto _ : state)` runs `iterations` times.
class State {
public:
    State(std::int64_t iterations, std::int64_t argument) : iterations_(iterations), argument_(argument) {}

    struct [[maybe_unused]] Value {};  // what `_` holds: nothing, and never read
    struct Iterator {
        std::int64_t left;
        bool operator!=(const Iterator&) const { return left != 0; }
        void operator++() { --left; }
        Value operator*() const { return Value{}; }
    };
    Iterator begin() {
        startCpu_ = internal::cpuSeconds();
        startWall_ = std::chrono::steady_clock::now();
        return Iterator{iterations_};
    }
    Iterator end() { return Iterator{0}; }

    std::int64_t range(int) const { return argument_; }
    std::int64_t iterations() const { return iterations_; }
    void SetBytesProcessed(std::int64_t) {}
    void SkipWithError(const char* message) { error_ = message; }

    std::map<std::string, Counter> counters;

    // Filled in by the runner after the benchmark returns.
    const char* error_ = nullptr;
    double startCpu_ = 0.0;
    std::chrono::steady_clock::time_point startWall_;

private:
    std::int64_t iterations_;
    std::int64_t argument_;
};

template <class T>
inline void DoNotOptimize(T const& value) {
    asm volatile("" : : "r"(&value) : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> function)
        : name_(std::move(name)), function_(std::move(function)) {}
    Benchmark* Unit(TimeUnit) { return this; }
    Benchmark* DenseRange(int first, int last) {
        for (int a = first; a <= last; ++a) arguments_.push_back(a);
        return this;
    }

    // Runs the benchmark with each argument and prints its line.
    void run(const std::regex& filter) const {
        const std::vector<std::int64_t> arguments = arguments_.empty() ? std::vector<std::int64_t>{-1} : arguments_;
        for (const std::int64_t argument : arguments) {
            const std::string name = argument < 0 ? name_ : name_ + "/" + std::to_string(argument);
            if (!std::regex_search(name, filter)) continue;
            std::int64_t iterations = 1;
            for (;;) {
                State state(iterations, argument);
                const double start = internal::cpuSeconds();
                function_(state);
                if (state.error_ != nullptr) {
                    std::printf("%-40s ERROR OCCURRED: '%s'\n", name.c_str(), state.error_);
                    break;
                }
                if (internal::cpuSeconds() - start >= 0.05) break;
                iterations *= 4;
            }
            std::vector<double> cpu, wall;
            for (int repetition = 0; repetition < 7; ++repetition) {
                State state(iterations, argument);
                function_(state);
                if (state.error_ != nullptr) break;
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - state.startWall_;
                cpu.push_back((internal::cpuSeconds() - state.startCpu_) / static_cast<double>(iterations));
                wall.push_back(elapsed.count() / static_cast<double>(iterations));
            }
            if (cpu.empty()) continue;
            std::sort(cpu.begin(), cpu.end());
            std::sort(wall.begin(), wall.end());
            std::printf("%-40s %12.0f ns %12.0f ns %12lld\n", (name + "_median").c_str(), wall[wall.size() / 2] * 1e9,
                        cpu[cpu.size() / 2] * 1e9, static_cast<long long>(iterations));
            std::fflush(stdout);
        }
    }

private:
    std::string name_;
    std::function<void(State&)> function_;
    std::vector<std::int64_t> arguments_;
};

namespace internal {

inline std::vector<Benchmark*>& registered() {
    static std::vector<Benchmark*> benchmarks;
    return benchmarks;
}

inline std::regex& filter() {
    static std::regex pattern(".*");
    return pattern;
}

}  // namespace internal

inline Benchmark* RegisterBenchmark(const char* name, std::function<void(State&)> function) {
    internal::registered().push_back(new Benchmark(name, std::move(function)));
    return internal::registered().back();
}

inline void Initialize(int* argc, char** argv) {
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) internal::filter() = std::regex(argv[i] + 19);
    }
}

inline void RunSpecifiedBenchmarks() {
    for (const Benchmark* benchmark : internal::registered()) benchmark->run(internal::filter());
}

inline void Shutdown() {}

}  // namespace benchmark

#define BENCHMARK(function) \
    static ::benchmark::Benchmark* const benchmark_##function = ::benchmark::RegisterBenchmark(#function, function)

#define BENCHMARK_MAIN()                        \
    int main(int argc, char** argv) {           \
        ::benchmark::Initialize(&argc, argv);   \
        ::benchmark::RunSpecifiedBenchmarks();  \
        ::benchmark::Shutdown();                \
        return 0;                               \
    }
