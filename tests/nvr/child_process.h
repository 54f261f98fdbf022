// Runs a program as a child process and waits for it.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

// Runs program (a full path) with args in the working directory cwd; the child's exit status, or
// -1 when it could not be started or did not end normally.
int runChild(const std::string &program, const std::vector<std::string> &args, const std::string &cwd);

}  // namespace qvtest
