#include <windows.h>

#include "child_process.h"
#include "test_support.h"

namespace qvtest {
namespace {

// One argument quoted for the command line that the child's C runtime splits again.
std::string quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');
    return q + "\"";
}

HANDLE inheritableFile(const std::string &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Error lines end in CR LF on Windows; the tests compare them in one form.
std::string withoutCarriageReturns(const std::string &text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    return lines;
}

}  // namespace

ChildResult runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    TempDir dir;
    const std::string outPath = dir / "out", errPath = dir / "err";
    ChildResult result;
    HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    std::string line = quoted(program);
    for (const std::string &arg : args) line += " " + quoted(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under Wine on a busy machine a start now and then fails before the child runs; a start is
    // tried up to three times (the child's own failures are never retried).
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
        if (!started) startError = GetLastError();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        result.err = "could not start " + program + ": error " + std::to_string(startError);
        return result;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    if (GetExitCodeProcess(process.hProcess, &status)) result.exitCode = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.out = readFile(outPath);
    result.err = withoutCarriageReturns(readFile(errPath));
    return result;
}

}  // namespace qvtest
