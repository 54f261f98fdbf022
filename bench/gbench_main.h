// The shared main of the native benchmark programs. Each program provides the two functions below.
//   program [--smoke] [--samples=FILE] [Google Benchmark flags]
// --smoke runs every benchmark for one iteration (the ctest check); --samples appends every run.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_data.h"

namespace qvbench {

// Registers the program's benchmarks, each passed through tune().
void registerBenchmarks(const DataSet &data);

// Before any timing: the module and the baselines see the same bytes and entries. Prints what
// differs and answers false.
bool checkBeforeTiming(const DataSet &data);

// Wall-clock time for every benchmark (threads included); a single iteration in smoke mode.
benchmark::internal::Benchmark *tune(benchmark::internal::Benchmark *b);

}  // namespace qvbench
