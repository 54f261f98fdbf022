// A small benchmark harness for the Windows builds, where Google Benchmark is not at hand. Each
// case runs in batches long enough to time, and each repetition runs every case once, in order, so
// that a module's case and its baseline run side by side. Every sample goes to the same samples
// file the report program reads ("name<TAB>ns per iteration<TAB>bytes per second"); the median of
// each case is printed like Google Benchmark's console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvbench {

// One benchmark: run(n) performs the measured operation n times (on each of its threads) and
// answers the bytes it moved, 0 when it moves none. It throws std::runtime_error on a failure.
// before and after, when given, run around each timed batch, outside the time.
struct Case {
    std::string name;
    std::function<std::uint64_t(std::uint64_t)> run;
    std::function<void()> before = nullptr;
    std::function<void()> after = nullptr;
};

struct HarnessOptions {
    bool smoke = false;  // one iteration of each case, one repetition
    int repetitions = 5;
    double minSeconds = 0.25;  // the least time one repetition of a case runs
    std::string samplesPath;   // where the samples go; nothing is written when empty
};

// Runs every case; answers how many failed.
int runCases(const std::vector<Case> &cases, const HarnessOptions &options);

// Runs body(thread index, n) on `threads` threads at once; answers the sum of their answers.
// A failure on any thread is thrown again here.
std::uint64_t onThreads(int threads, std::uint64_t n, const std::function<std::uint64_t(int, std::uint64_t)> &body);

}  // namespace qvbench
