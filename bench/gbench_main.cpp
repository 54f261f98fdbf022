/*
 * Runs a benchmark program from its command line to its exit status. The order matters: the flags
 * are read first because tune consults smokeMode during registration, and the data set is loaded
 * and checked before anything is registered or timed. The status is 2 for bad arguments or an
 * unreadable data set, and 1 when the check fails, a benchmark fails or none ran.
 */
#include "gbench_main.h"

#include <sys/resource.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_reporter.h"

namespace qvbench {

static bool smokeMode = false;

benchmark::internal::Benchmark *tune(benchmark::internal::Benchmark *b) {
    b->UseRealTime();
    if (smokeMode) b->Iterations(1);
    return b;
}

}  // namespace qvbench

// The benchmarks that hold many handles open at once need more descriptors than the usual soft limit.
static void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges; if that fails,
        // the run goes on with the old limit.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int main(int argc, char **argv) {
    std::string samplesPath;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // The program's own flags are kept out of args, since the library would report them as
        // unrecognized.
        if (std::strcmp(argv[i], "--smoke") == 0) {
            qvbench::smokeMode = true;
        } else if (std::strncmp(argv[i], "--samples=", 10) == 0) {
            samplesPath = argv[i] + 10;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it knows and lowers count, so what remains is unrecognized.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    raiseDescriptorLimit();

    qvbench::DataSet data;
    try {
        data = qvbench::loadDataSet();
    } catch (const std::exception &e) {
        std::cerr << argv[0] << ": " << e.what() << '\n';
        return 2;
    }
    if (!qvbench::checkBeforeTiming(data)) return 1;

    qvbench::registerBenchmarks(data);
    qvbench::SampleReporter reporter(samplesPath);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.errors() > 0) {
        std::cerr << argv[0] << ": " << reporter.errors() << " benchmark(s) failed:\n";
        for (const std::string &failure : reporter.failures()) std::cerr << "  " << failure << '\n';
        return 1;
    }
    if (reporter.written() == 0) {
        std::cerr << argv[0] << ": no benchmark ran\n";
        return 1;
    }
    return 0;
}
