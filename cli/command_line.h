// The start and the end every subcommand shares: its options parsed, --help answered, usage
// errors reported, and one exit code for a run over several operands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "args.h"
#include "storage.h"

namespace qvcli {

struct CommandSpec {
    const char *name;           // "cp"
    const char *help;           // printed for --help
    std::vector<Flag> flags;
    size_t minOperands;         // fewer is a usage error ...
    const char *missing;        // ... described so: "missing PATH"
};

// Parses args. False when the command ends here (it printed its help, or reported a usage
// error), with the exit code in exitCode.
bool parseCommand(const CommandSpec &spec, const std::vector<std::string> &args, ParsedArgs &parsed, int &exitCode);

// Runs one operand after the other, all of them whatever fails: 0 when each succeeded, else 1.
int forEachOperand(const std::vector<std::string> &operands, const std::function<bool(const std::string &)> &run);

// A listing that left entries out (leftOut, as search answers it) is reported as failed for path;
// true when it left none out.
bool noteLeftOut(const std::string &command, const std::string &path, const std::string &leftOut);

// The paths an operand names, in the module's form: itself, or every entry its last level's
// wildcards match, sorted by name. False after reporting a failure: paths then holds those that
// could be had (none, or the readable matches of a damaged listing).
bool expandOperand(const std::string &command, const std::string &given, std::vector<std::string> &paths);

// --since and --until: files modified at since or later and before until.
struct TimeWindow {
    bool hasSince = false, hasUntil = false;
    int64_t since = 0, until = 0;
    bool holds(const Entry &e) const {
        return (!hasSince || e.modified >= since) && (!hasUntil || e.modified < until);
    }
    bool any() const { return hasSince || hasUntil; }
};
// Reads the two options' texts (empty when not given); false after a usage error.
bool parseTimeWindow(const std::string &command, const std::string &since, const std::string &until, bool utc,
                     TimeWindow &window, int &exitCode);

}  // namespace qvcli
