#include "command_line.h"

#include <cstdio>

#include "report.h"

namespace qvcli {

bool parseCommand(const CommandSpec &spec, const std::vector<std::string> &args, ParsedArgs &parsed, int &exitCode) {
    parsed = parseArgs(args, spec.flags);
    if (parsed.help) {
        std::fputs(spec.help, stdout);
        exitCode = kSuccess;
        return false;
    }
    if (!parsed.ok) {
        exitCode = reportUsage(spec.name, parsed.error);
        return false;
    }
    if (parsed.operands.size() < spec.minOperands) {
        exitCode = reportUsage(spec.name, spec.missing);
        return false;
    }
    return true;
}

int forEachOperand(const std::vector<std::string> &operands, const std::function<bool(const std::string &)> &run) {
    int status = kSuccess;
    for (const std::string &operand : operands)
        if (!run(operand)) status = kFailed;
    return status;
}

}  // namespace qvcli
