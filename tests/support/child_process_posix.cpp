/*
 * Forks and executes a program with its output and errors sent to files in a temporary directory,
 * which are read back after the child has ended, so a large output cannot block it as a full pipe
 * would.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"
#include "test_support.h"

namespace qvtest {

ChildResult runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    TempDir dir;
    const std::string outPath = dir / "out", errPath = dir / "err";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    ChildResult result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (cwd.empty() || chdir(cwd.c_str()) == 0) execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and the flushing of stdio buffers, both copied from the
        // parent by fork.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    // A child ended by signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace qvtest
