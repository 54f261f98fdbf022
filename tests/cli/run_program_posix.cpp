// The POSIX-only ways of running a child (on a terminal, interrupted, its output to a device).
#include "run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "test_support.h"

namespace qvtest {

// Holds pointers into program and args without copying, so both must stay alive and unchanged
// until execv has run.
static std::vector<char *> argvOf(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A normal exit gives the child's own code; death by a signal gives 128 plus its number, so
// SIGTERM, 15, gives 143.
static int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

static int waitFor(pid_t pid) {
    int status = 0;
    // Only an interrupted wait is repeated; the empty body is intended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

// Runs the child as runChild does; meanwhile, when ready is given, asks it every millisecond and
// sends the signal once it answers true. With outputPath given, the child's output goes there.
static ProgramResult runWatched(const std::string &program, const std::vector<std::string> &args,
                                const std::function<bool()> &ready, int signal, const std::string &outputPath) {
    TempDir dir;
    std::string outFile = outputPath.empty() ? dir / "out" : outputPath, errPath = dir / "err";
    std::vector<char *> argv = argvOf(program, args);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // O_TRUNC is left out for the caller's path, so the contents of an existing file are not
        // discarded on opening.
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | (outputPath.empty() ? O_TRUNC : 0), 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        // Ends the forked copy when execv fails, without running the parent's exit handlers; the
        // caller then sees exit code 127.
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    // Skipped entirely when ready is null, which leaves the blocking wait below to reap the child.
    while (ready && !ended) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        // The child's end is checked first, so ready is not asked and no signal is sent once it
        // has been reaped. After the signal the loop stops, so it is sent at most once.
        if (!ended && ready()) {
            kill(pid, signal);
            break;
        }
        usleep(1000);
    }
    ProgramResult result;
    // Each child may be reaped only once: either the loop did it and status is valid, or waitFor
    // does it now.
    result.exitCode = ended ? exitCodeOf(status) : waitFor(pid);
    if (outputPath.empty()) result.out = readFile(outFile);
    result.err = readFile(errPath);
    return result;
}

ProgramResult runAndInterrupt(const std::string &program, const std::vector<std::string> &args,
                              const std::function<bool()> &ready, int signal) {
    return runWatched(program, args, ready, signal, "");
}

ProgramResult runWithOutputTo(const std::string &program, const std::vector<std::string> &args,
                              const std::string &stdoutPath) {
    // SIGINT only fills the parameter; a null ready keeps it from being sent.
    return runWatched(program, args, nullptr, SIGINT, stdoutPath);
}

ProgramResult runOnTerminal(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv = argvOf(program, args);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    char buffer[4096];
    // Drains the terminal before waiting, because the child could otherwise block on a full
    // terminal buffer and never end. Output and error arrive mixed in result.out.
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) result.out.append(buffer, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    close(master);
    result.exitCode = waitFor(pid);
    return result;
}

void setEnvironment(const std::string &name, const std::string &value) {
    // An empty value removes the variable, whereas setenv would keep it with an empty string. The
    // 1 below replaces a value already set.
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace qvtest
