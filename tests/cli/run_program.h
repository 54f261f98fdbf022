// Runs a program as a child process and collects its exit code and output, for the end-to-end
// tests of quelvar: the shared launcher (tests/support/child_process.h), and on POSIX the ways
// only it has (run_program_posix.cpp; run_program_win32.cpp holds the rest for Windows).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

namespace qvtest {

using ProgramResult = ChildResult;

// Runs program with args, its standard output and error captured in files, standard input empty.
// The child inherits this process's environment.
inline ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args) {
    return runChild(program, args);
}

// Runs program with args on a new pseudo-terminal (its standard output and error), and answers
// what the terminal received. POSIX only.
ProgramResult runOnTerminal(const std::string &program, const std::vector<std::string> &args);

// Runs program with args as runProgram does, and sends it the signal (SIGINT by default) as soon
// as ready() answers true (asked every millisecond while it runs). POSIX only.
ProgramResult runAndInterrupt(const std::string &program, const std::vector<std::string> &args,
                              const std::function<bool()> &ready, int signal = 2);

// Runs program with args, its standard output going to the file or device stdoutPath (out stays
// empty). POSIX only.
ProgramResult runWithOutputTo(const std::string &program, const std::vector<std::string> &args,
                              const std::string &stdoutPath);

// Sets (or with an empty value, removes) a variable of this process's environment.
void setEnvironment(const std::string &name, const std::string &value);

}  // namespace qvtest
