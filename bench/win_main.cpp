// The Windows benchmark program, run under Wine:
//   quelvar_bench_win [--smoke] [--samples=FILE] [--repetitions=N] [--min-time=SECONDS] [--filter=TEXT]
// --filter keeps the cases whose names hold TEXT.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "win_cases.h"

// Exits with 0 when all went well, 1 when a check, the building of the cases or a benchmark
// failed, and 2 for an unknown argument or a data set that did not load.
int main(int argc, char **argv) {
    qvbench::HarnessOptions options;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--smoke") == 0) {
            options.smoke = true;
        } else if (std::strncmp(arg, "--samples=", 10) == 0) {
            options.samplesPath = arg + 10;
        } else if (std::strncmp(arg, "--repetitions=", 14) == 0) {
            // atoi answers 0 for text that is not a number, and the floor of 1 gives the harness a
            // sample to take the median of.
            options.repetitions = std::max(1, std::atoi(arg + 14));
        } else if (std::strncmp(arg, "--min-time=", 11) == 0) {
            // Text that is not a number gives 0, and calibration then stops at one iteration.
            options.minSeconds = std::atof(arg + 11);
        } else if (std::strncmp(arg, "--filter=", 9) == 0) {
            filter = arg + 9;
        } else {
            std::cerr << "unknown argument " << arg << '\n';
            return 2;
        }
    }

    // Must outlive the cases, because the recorder cases keep pointers into it.
    qvbench::DataSet data;
    try {
        data = qvbench::loadDataSet();
    } catch (const std::exception &e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 2;
    }
    // Both checks run before either result is tested, so one start shows the differences of both.
    bool localOk = qvbench::checkLocal(data);
    bool nvrOk = qvbench::checkNvr(data);
    if (!localOk || !nvrOk) return 1;

    std::vector<qvbench::Case> cases;
    try {
        qvbench::addLocalCases(cases, data);
        qvbench::addNvrCases(cases, data);
    } catch (const std::exception &e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 1;
    }
    // Without --filter the text is empty, which is found at the start of any name, so all cases
    // stay.
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const qvbench::Case &c) { return c.name.find(filter) == std::string::npos; }),
                cases.end());
    int failed = qvbench::runCases(cases, options);
    if (failed > 0) {
        std::cerr << argv[0] << ": " << failed << " benchmark(s) failed (each named above with its reason)\n";
        return 1;
    }
    return 0;
}
