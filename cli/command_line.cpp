/*
 * Carries a subcommand from its raw words to the paths and times it works on, and reports what
 * goes wrong on the way. parseCommand comes first: it fills the variables behind the spec's flags,
 * and parseTimeWindow is then given the option texts found there. Both set exitCode only when they
 * return false.
 */
#include "command_line.h"

#include <cstdio>

#include "paths.h"
#include "report.h"

namespace qvcli {

bool parseCommand(const CommandSpec &spec, const std::vector<std::string> &args, ParsedArgs &parsed, int &exitCode) {
    parsed = parseArgs(args, spec.flags);
    // Help is looked at before errors: "--help --bogus" prints the help, although parseArgs also
    // found a usage error.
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

bool expandOperand(const std::string &command, const std::string &given, std::vector<std::string> &paths) {
    paths.clear();
    std::string path = modulePath(given);
    if (path.empty()) return reportFailure(command, given, pathProblem(given));
    if (!hasWildcard(path)) {
        paths.push_back(path);
        return true;
    }
    std::vector<Entry> matches;
    std::string why;
    // On failure why holds the reason. After a success it may still name entries that were left
    // out, and noteLeftOut then makes the answer false while paths keeps the matches.
    if (!search(path, matches, why)) return reportFailure(command, given, why);
    for (const Entry &e : matches) paths.push_back(join(parentOf(path), e.name));
    return noteLeftOut(command, given, why);
}

bool noteLeftOut(const std::string &command, const std::string &path, const std::string &leftOut) {
    return leftOut.empty() || reportFailure(command, path, "some entries could not be read: " + leftOut);
}

bool parseTimeWindow(const std::string &command, const std::string &since, const std::string &until, bool utc,
                     TimeWindow &window, int &exitCode) {
    window = TimeWindow();
    // An empty text skips parseTime and leaves hasSince false, so the window stays open on that
    // side.
    if (!since.empty() && !(window.hasSince = parseTime(since, utc, window.since))) {
        exitCode = reportUsage(command, "--since takes a date or date-time such as 2024-05-01T08:00, not " + since);
        return false;
    }
    if (!until.empty() && !(window.hasUntil = parseTime(until, utc, window.until))) {
        exitCode = reportUsage(command, "--until takes a date or date-time such as 2024-05-01T08:00, not " + until);
        return false;
    }
    return true;
}

}  // namespace qvcli
