// Runs a program as a child process and waits for it: the one launcher of the test programs.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct ChildResult {
    int exitCode = -1;  // -1: it could not be started; 128 + N: ended by signal N (POSIX)
    std::string out;    // its standard output
    std::string err;    // its standard error, lines ending in "\n" on every platform
};

// Runs program (a full path) with args, in the working directory cwd (this process's when empty),
// with an empty standard input and its output and errors captured. The child inherits this
// process's environment.
ChildResult runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd = "");

}  // namespace qvtest
