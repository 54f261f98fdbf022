/*
 * Starts a program in a given working directory, blocks without a time limit until it ends, and
 * turns the way it ended into one number.
 */
#include "child_process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qvtest {

#if defined(_WIN32)
// Every argument quoted; the test's paths hold no quotes or trailing backslashes.
int runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    std::string line = "\"" + program + "\"";
    for (const std::string &arg : args) line += " \"" + arg + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &startup,
                        &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    const BOOL got = GetExitCodeProcess(process.hProcess, &status);
    // Both handles belong to the caller, and the process handle is needed until the exit code has
    // been read.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return got ? static_cast<int>(status) : -1;
}
#else
int runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (chdir(cwd.c_str()) == 0) execv(program.c_str(), argv.data());
        // Reached only when chdir or execv failed; _exit keeps the forked copy from running the
        // parent's exit handlers or flushing its buffers.
        _exit(127);
    }
    int status = 0;
    // A child killed by a signal has no exit status and gives -1.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
#endif

}  // namespace qvtest
