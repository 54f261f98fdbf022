// What a copy will do, worked out before any byte moves: every directory to make and every file
// to copy, with their sizes and times, so that the whole copy's progress can be shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"

namespace qvcli {

struct CopyJob {
    std::string source;  // the module's form
    std::string target;  // the module's form, always local
    bool directory = false;
    uint64_t size = 0;
    int64_t modified = 0;  // the source's modification time, when hasTime
    bool hasTime = false;
    int parent = -1;     // index of the directory job this one lies in, -1 at the top
};

struct CopyPlan {
    std::vector<CopyJob> jobs;
    bool complete = true;  // false: some operand or entry could not be planned ...
    uint64_t failures = 0;  // of those, reported
    uint64_t skipped = 0;  // links not followed, files outside the time window
    std::string destFolder;  // DEST when it is or becomes a folder, else its folder (SHA256SUMS lies there)
};

// sources and dest as the user gave them. dest must be local: a directory when there are several
// sources or it ends with a separator (then it is made when missing), else the target's name.
// Files outside window are left out. A usage error answers false with the reason in usageError.
bool planCopy(const std::vector<std::string> &sources, const std::string &dest, bool recursive,
              const TimeWindow &window, CopyPlan &plan, std::string &usageError);

}  // namespace qvcli
