// Google Benchmark's console output, plus one line per run in a samples file that the report
// program reads: "name<TAB>real nanoseconds per iteration<TAB>bytes per second".
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace qvbench {

class SampleReporter : public benchmark::ConsoleReporter {
public:
    explicit SampleReporter(const std::string &samplesPath);
    void ReportRuns(const std::vector<Run> &runs) override;
    int errors() const { return static_cast<int>(failures_.size()); }
    // "name: reason" of every benchmark that failed.
    const std::vector<std::string> &failures() const { return failures_; }
    int written() const { return written_; }

private:
    std::ofstream samples_;
    std::vector<std::string> failures_;
    int written_ = 0;
};

}  // namespace qvbench
