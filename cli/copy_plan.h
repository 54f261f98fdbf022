// What a copy will do, worked out before any byte moves: every directory to make and every file
// to copy, with their sizes, so that the whole copy's progress can be shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcli {

struct CopyJob {
    std::string source;  // the module's form
    std::string target;  // the module's form, always local
    bool directory = false;
    uint64_t size = 0;
    int parent = -1;     // index of the directory job this one lies in, -1 at the top
};

struct CopyPlan {
    std::vector<CopyJob> jobs;
    bool complete = true;  // false: some operand could not be planned (already reported)
};

// sources and dest as the user gave them. dest must be local: a directory when there are several
// sources or it ends with a separator (then it is made when missing), else the target's name.
// A usage error answers false with the reason in usageError.
bool planCopy(const std::vector<std::string> &sources, const std::string &dest, bool recursive, CopyPlan &plan,
              std::string &usageError);

}  // namespace qvcli
