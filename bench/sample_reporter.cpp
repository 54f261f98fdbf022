/*
 * Hands the runs to the console output first, then sorts them: errors go to the failure list,
 * single iterations to the samples file, and aggregates are dropped.
 */
#include "sample_reporter.h"

namespace qvbench {

SampleReporter::SampleReporter(const std::string &samplesPath) : ConsoleReporter(OO_Tabular) {
    if (!samplesPath.empty()) samples_.open(samplesPath, std::ios::app);
}

void SampleReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred) {
            failures_.push_back(run.benchmark_name() + ": " + run.error_message);
            continue;
        }
        // Aggregates are the report program's business: it pairs the single runs.
        if (run.run_type != Run::RT_Iteration) continue;
        // The time comes in the run's own unit: 2.5 us gives 2.5 * 1e9 / 1e6 = 2500 ns.
        double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        auto bytes = run.counters.find("bytes_per_second");
        double bytesPerSecond = bytes == run.counters.end() ? 0.0 : double(bytes->second);
        if (samples_.is_open()) samples_ << run.run_name.function_name << '\t' << ns << '\t' << bytesPerSecond << '\n';
        // Counts the run even when no samples file is open.
        ++written_;
    }
}

}  // namespace qvbench
