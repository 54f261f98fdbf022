// The start and the end every subcommand shares: its options parsed, --help answered, usage
// errors reported, and one exit code for a run over several operands.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "args.h"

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

}  // namespace qvcli
