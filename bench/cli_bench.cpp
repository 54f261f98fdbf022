// The command as a user runs it on one file of the data set's large folder: the whole process of
// `quelvar cat` and `quelvar stat`, against debugfs doing the same on the same image. Both sides
// are started the same way, with their output going to /dev/null and the image in the page cache.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gbench_main.h"

extern char **environ;

namespace qvbench {
namespace {

using Words = std::vector<std::string>;

// The folder of this program, where the build puts the command too.
std::string programFolder() {
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    std::string self(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return self.substr(0, self.rfind('/'));
}

bool isProgram(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

// debugfs by the search path, then where e2fsprogs installs it; "" when it is nowhere.
std::string findDebugfs() {
    const char *env = std::getenv("PATH");
    std::istringstream folders(std::string(env ? env : "") + ":/usr/sbin:/sbin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && isProgram(folder + "/debugfs")) return folder + "/debugfs";
    }
    return "";
}

// The command's and debugfs' lines for one operation on the file.
struct Commands {
    Words quelvar, debugfs;
};

Commands commandsFor(const DataSet &data, const std::string &operation) {
    return {{programFolder() + "/quelvar", operation, nvrPath(data.deepFile)},
            {findDebugfs(), "-R", operation + " /" + data.deepFile, data.image}};
}

// Runs `words` (an absolute program path first) with its input from /dev/null, its output to
// `output` and its errors to `errors`; answers "" when it exits with 0, else what went wrong.
std::string run(const Words &words, const char *output, const char *errors) {
    std::vector<char *> argv;
    for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return "cannot start " + words[0] + ": " + std::strerror(error);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return systemFailure("waitpid");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    std::string how = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                        : "ended by signal " + std::to_string(WTERMSIG(status));
    return words[0] + " " + words[1] + " " + how;
}

std::string contentOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A private scratch folder for the outputs of the runs that are looked at.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/quelvar-cli-bench.XXXXXX";
        if (mkdtemp(name)) folder_ = name;
    }
    ~Scratch() {
        for (const char *file : {"/out", "/err"}) unlink((folder_ + file).c_str());
        rmdir(folder_.c_str());
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    bool ok() const { return !folder_.empty(); }
    std::string out() const { return folder_ + "/out"; }
    std::string err() const { return folder_ + "/err"; }

private:
    std::string folder_;
};

// Runs `words` once, its output and errors kept: "" and the output in `output` when it exits with
// 0, else what went wrong with what it said on its standard error.
std::string runKept(const Words &words, std::string *output) {
    Scratch scratch;
    if (!scratch.ok()) return systemFailure("mkdtemp");
    std::string failure = run(words, scratch.out().c_str(), scratch.err().c_str());
    if (output) *output = contentOf(scratch.out());
    if (failure.empty()) return failure;
    std::string said = contentOf(scratch.err());
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    return failure + ": " + said;
}

// Each iteration one whole process. A failed run is run again with its errors kept, so that the
// failure says why.
void runCommand(benchmark::State &state, Words words) {
    for (auto _ : state) {
        if (!run(words, "/dev/null", "/dev/null").empty()) {
            std::string failure = runKept(words, nullptr);
            if (failure.empty()) failure = words[0] + " failed once and then worked";
            return state.SkipWithError(failure.c_str());
        }
    }
}

// Runs both sides of `operation` once; false, with what is wrong on standard error, when either
// fails or its output lacks `expected` (the command's and debugfs' form of it).
bool runsAsExpected(const DataSet &data, const std::string &operation, const std::string &forQuelvar,
                    const std::string &forDebugfs) {
    Commands commands = commandsFor(data, operation);
    bool ok = true;
    for (auto side : {std::make_pair(&commands.quelvar, &forQuelvar), std::make_pair(&commands.debugfs, &forDebugfs)}) {
        std::string output;
        std::string failure = runKept(*side.first, &output);
        if (failure.empty() && output.find(*side.second) == std::string::npos)
            failure = (*side.first)[0] + " " + operation + " printed \"" + output + "\", without \"" + *side.second + "\"";
        if (!failure.empty()) {
            std::cerr << failure << '\n';
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool checkBeforeTiming(const DataSet &data) {
    if (!isProgram(programFolder() + "/quelvar")) {
        std::cerr << "no quelvar beside " << programFolder() << "/quelvar_bench_cli\n";
        return false;
    }
    if (findDebugfs().empty()) {
        std::cerr << "no debugfs (e2fsprogs) on the search path, in /usr/sbin or in /sbin\n";
        return false;
    }
    const std::string content = contentOf(localCopy(data, data.deepFile));
    if (content.empty()) {
        std::cerr << "cannot read " << localCopy(data, data.deepFile) << '\n';
        return false;
    }
    const std::string size = std::to_string(content.size());
    bool catOk = runsAsExpected(data, "cat", content, content);
    bool statOk = runsAsExpected(data, "stat", size + " bytes", "Size: " + size);
    return catOk && statOk;
}

void registerBenchmarks(const DataSet &data) {
    for (const char *operation : {"cat", "stat"}) {
        Commands commands = commandsFor(data, operation);
        std::string name = std::string("cli_") + operation;
        tune(benchmark::RegisterBenchmark((name + "/module").c_str(), runCommand, commands.quelvar));
        tune(benchmark::RegisterBenchmark((name + "/debugfs").c_str(), runCommand, commands.debugfs));
    }
}

}  // namespace qvbench
