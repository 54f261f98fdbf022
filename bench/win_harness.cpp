/*
 * Times the cases in three passes: calibration finds a batch size per case, the repetitions then
 * run the cases in turn, and last the samples are written and the medians printed. The three
 * passes share vectors indexed like the case list. A case that throws leaves its message in the
 * failures vector, and a message there keeps it out of the later passes. onThreads stands apart:
 * it is for use inside a case's run function, to spread one batch over several threads.
 */
#include "win_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qvbench {
namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double ns = 0;  // per iteration
    double bytesPerSecond = 0;
};

// n must be at least 1, because the time is divided by it.
Sample timeBatch(const Case &c, std::uint64_t n) {
    if (c.before) c.before();
    auto start = Clock::now();
    std::uint64_t bytes = c.run(n);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (c.after) c.after();
    // A clock that did not move would make the rate a division by zero, so the batch counts as one
    // nanosecond.
    if (seconds <= 0) seconds = 1e-9;
    return {seconds * 1e9 / static_cast<double>(n), static_cast<double>(bytes) / seconds};
}

// The batch size that makes one repetition last at least minSeconds.
std::uint64_t calibrate(const Case &c, double minSeconds) {
    std::uint64_t n = 1;
    for (;;) {
        double seconds = timeBatch(c, n).ns * static_cast<double>(n) / 1e9;
        if (seconds >= minSeconds || n >= (1ull << 30)) return n;
        // Aims 20% past the goal, but grows at most 100 times a step, as very short timings are
        // unreliable. With a goal of 0.25 s, one iteration of 1 ms asks for 300 and gets 100;
        // those take 0.1 s, so the next batch is about 300.
        double grow = seconds > 0 ? minSeconds * 1.2 / seconds : 100.0;
        n = std::max(n * 2, static_cast<std::uint64_t>(static_cast<double>(n) * std::min(grow, 100.0)));
    }
}

// Needs at least one value, so runCases needs at least one repetition. The values 4, 1, 3, 2 give
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int runCases(const std::vector<Case> &cases, const HarnessOptions &options) {
    std::vector<std::uint64_t> batch(cases.size(), 1);
    std::vector<std::vector<Sample>> samples(cases.size());
    std::vector<std::string> failures(cases.size());
    int repetitions = options.smoke ? 1 : options.repetitions;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (options.smoke) continue;
        try {
            batch[i] = calibrate(cases[i], options.minSeconds);
        } catch (const std::exception &e) {
            failures[i] = e.what();
        }
    }
    // Interleaved, so that a slow spell of the machine hits module and baseline alike.
    for (int r = 0; r < repetitions; ++r) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!failures[i].empty()) continue;
            try {
                samples[i].push_back(timeBatch(cases[i], batch[i]));
            } catch (const std::exception &e) {
                failures[i] = e.what();
            }
        }
    }

    std::ofstream out;
    if (!options.samplesPath.empty()) out.open(options.samplesPath, std::ios::app);
    for (int r = 0; r < repetitions && out.is_open(); ++r) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // A case that failed in a late repetition loses its earlier samples too. The others
            // have one sample per repetition, which keeps the index r in range.
            if (failures[i].empty()) {
                const Sample &s = samples[i][static_cast<std::size_t>(r)];
                out << cases[i].name << '\t' << s.ns << '\t' << s.bytesPerSecond << '\n';
            }
        }
    }
    std::printf("%-40s %15s %12s %16s\n", "Benchmark", "Time", "Iterations", "bytes_per_second");
    std::printf("%s\n", std::string(86, '-').c_str());
    int failed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!failures[i].empty()) {
            std::printf("%-40s ERROR OCCURRED: '%s'\n", cases[i].name.c_str(), failures[i].c_str());
            std::fprintf(stderr, "  %s: %s\n", cases[i].name.c_str(), failures[i].c_str());
            ++failed;
            continue;
        }
        std::vector<double> ns, rates;
        for (const Sample &s : samples[i]) {
            ns.push_back(s.ns);
            rates.push_back(s.bytesPerSecond);
        }
        double medianNs = median(ns), medianRate = median(rates);
        std::printf("%-40s %12.1f ns %12llu", cases[i].name.c_str(), medianNs,
                    static_cast<unsigned long long>(batch[i]));
        if (medianRate > 0) std::printf(" %12.1fMi/s", medianRate / (1024.0 * 1024.0));
        std::printf("\n");
    }
    std::fflush(stdout);
    return failed;
}

std::uint64_t onThreads(int threads, std::uint64_t n, const std::function<std::uint64_t(int, std::uint64_t)> &body) {
    std::vector<std::uint64_t> answers(static_cast<std::size_t>(threads), 0);
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The index t is copied because the loop goes on changing it. The rest is taken by
        // reference, which holds because the threads are joined before this function returns. Each
        // thread writes its own elements, so no lock is needed.
        pool.emplace_back([&, t] {
            try {
                answers[static_cast<std::size_t>(t)] = body(t, n);
            } catch (...) {
                // An exception that left the thread's function would end the whole program, so it
                // is kept for the caller's thread.
                errors[static_cast<std::size_t>(t)] = std::current_exception();
            }
        });
    }
    for (std::thread &thread : pool) thread.join();
    // Runs after all the joins, since destroying a thread that is still joinable ends the program.
    // When several threads failed, the one with the lowest index is reported.
    for (const std::exception_ptr &error : errors) {
        if (error) std::rethrow_exception(error);
    }
    std::uint64_t sum = 0;
    for (std::uint64_t a : answers) sum += a;
    return sum;
}

}  // namespace qvbench
