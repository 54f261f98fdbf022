// Command-line options of one subcommand: boolean flags, short (-r) and long (--force), and the
// operands that remain. "--" ends the options; single-letter flags may be grouped (-rf).
// An option with a value takes it from the next argument or after "=".
#pragma once

#include <string>
#include <vector>

namespace qvcli {

struct Flag {
    char shortName;        // 0 when the flag has no short form
    const char *longName;  // without the leading "--"
    bool *value;           // set by the flag, or null for an option that takes a value ...
    std::string *text = nullptr;  // ... put here: "--since DATE" or "--since=DATE"
};

struct ParsedArgs {
    bool ok = true;        // false: a usage error, described by error
    bool help = false;     // --help or -h was given
    std::string error;
    std::vector<std::string> operands;
};

ParsedArgs parseArgs(const std::vector<std::string> &args, const std::vector<Flag> &flags);

}  // namespace qvcli
