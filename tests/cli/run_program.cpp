/*
 * Launches a child program, waits for it to end and returns its exit code with what it wrote,
 * through one implementation for Windows and one for POSIX. Captured output goes to files in a
 * temporary directory that are read after the child has ended, so a talkative child cannot block
 * on a full pipe. On POSIX, runChild does the forking, redirecting, optional signalling and
 * reaping for three entry points, while the terminal run reads the pseudo-terminal until it closes
 * and only then waits. Environment changes act on this process, so they must come before the
 * launch that should see them.
 */
#include "run_program.h"

#include <stdexcept>

#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#include <cstdlib>
#else
#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#endif

namespace qvtest {

#if defined(_WIN32)

// One argument quoted for the command line that the child's C runtime splits again.
static std::string quoted(const std::string &arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the splitting only before a quote, so a run of them is held
        // back until the next character is known. Before a quote the run is doubled and one more
        // escapes the quote: a\"b becomes "a\\\"b". Before another character it is kept as it is.
        if (c == '"') q.append(backslashes * 2 + 1, '\\');
        else q.append(backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');
    return q + "\"";
}

static HANDLE inheritableFile(const std::string &path, DWORD access, DWORD disposition) {
    // TRUE marks the handle as inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args) {
    TempDir dir;
    std::string outPath = dir / "out", errPath = dir / "err";
    ProgramResult result;
    {
        HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
        HANDLE out = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE err = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        std::string line = quoted(program);
        for (const std::string &a : args) line += " " + quoted(a);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi{};
        // The command line is passed as a writable buffer because the parameter is not const. The
        // fifth argument, TRUE, lets the child inherit the three handles.
        BOOL started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        // The child has its own copies by now. Closing ours before the check below releases them
        // on the failure path as well.
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        if (!started) throw std::runtime_error("cannot start " + program);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        result.exitCode = int(code);
    }
    result.out = readFile(outPath);
    // Error lines end in CR LF on Windows; the tests compare them in one form.
    std::string err = readFile(errPath);
    // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc". Standard output above is
    // kept as readFile gives it.
    for (size_t i = 0; i < err.size(); ++i)
        if (!(err[i] == '\r' && i + 1 < err.size() && err[i + 1] == '\n')) result.err += err[i];
    return result;
}

ProgramResult runOnTerminal(const std::string &, const std::vector<std::string> &) {
    throw std::runtime_error("no pseudo-terminal on this platform");
}

ProgramResult runAndInterrupt(const std::string &, const std::vector<std::string> &, const std::function<bool()> &,
                              int) {
    throw std::runtime_error("no signals on this platform");
}

ProgramResult runWithOutputTo(const std::string &, const std::vector<std::string> &, const std::string &) {
    throw std::runtime_error("not on this platform");
}

void setEnvironment(const std::string &name, const std::string &value) {
    _putenv_s(name.c_str(), value.c_str());  // an empty value removes the variable
}

#else

// The pointers borrow the strings' memory, so program and args must outlive the result. The
// closing null is what execv needs to find the end.
static std::vector<char *> argvOf(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Follows the shell's convention for a child ended by a signal: SIGINT, number 2, gives 130.
static int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

static int waitFor(pid_t pid) {
    int status = 0;
    // A signal arriving in this process can interrupt the wait, which is then started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

// An empty given means standard output is captured in a temporary file; a null ready means no
// signal is sent.
static ProgramResult runChild(const std::string &program, const std::vector<std::string> &args,
                              const std::function<bool()> &ready, int signal, const std::string &given);

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args) {
    // With no ready function the signal number is never used.
    return runChild(program, args, nullptr, SIGINT, "");
}

ProgramResult runAndInterrupt(const std::string &program, const std::vector<std::string> &args,
                              const std::function<bool()> &ready, int signal) {
    return runChild(program, args, ready, signal, "");
}

ProgramResult runWithOutputTo(const std::string &program, const std::vector<std::string> &args,
                              const std::string &stdoutPath) {
    return runChild(program, args, nullptr, SIGINT, stdoutPath);
}

static ProgramResult runChild(const std::string &program, const std::vector<std::string> &args,
                              const std::function<bool()> &ready, int signal, const std::string &given) {
    TempDir dir;
    std::string outPath = given.empty() ? dir / "out" : given, errPath = dir / "err";
    // Built before the fork, so the child need not allocate memory between fork and exec.
    std::vector<char *> argv = argvOf(program, args);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        // A path given by the caller is opened without O_TRUNC, so an existing file is written
        // from its start but not emptied first.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | (given.empty() ? O_TRUNC : 0), 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    bool ended = false;
    while (ready && !ended) {
        // WNOHANG makes waitpid return 0 while the child runs. Once it returns pid the child is
        // reaped, and status holds the only report of its end.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        // The child is not yet reaped here, so pid still belongs to it when the signal is sent.
        if (!ended && ready()) {
            kill(pid, signal);
            break;
        }
        usleep(1000);
    }
    ProgramResult result;
    // A child reaped in the loop cannot be waited for again, so its saved status is used.
    result.exitCode = ended ? exitCodeOf(status) : waitFor(pid);
    if (given.empty()) result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

ProgramResult runOnTerminal(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv = argvOf(program, args);
    int master = -1;
    // In the child, forkpty makes the new terminal standard input, output and error.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    char buffer[4096];
    // Reading comes before waiting, since a child that fills the terminal's buffer would block
    // until someone reads it.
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
    // setenv with an empty value would leave the variable defined but empty, so removal needs its
    // own call.
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
}

#endif

}  // namespace qvtest
