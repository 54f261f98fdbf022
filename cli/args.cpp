/*
 * Turns the words after a subcommand's name into settings and operands. parseArgs goes through
 * them once from left to right, finds each option's Flag by its long or short name and writes
 * through the pointers that Flag carries, so the results land in the caller's own variables. The
 * first usage error ends the walk, and what earlier words have set stays set.
 */
#include "args.h"

namespace qvcli {

static Flag *findLong(std::vector<Flag> &flags, const std::string &name) {
    for (auto &f : flags)
        if (f.longName && name == f.longName) return &f;
    return nullptr;
}

static Flag *findShort(std::vector<Flag> &flags, char name) {
    for (auto &f : flags)
        if (f.shortName == name) return &f;
    return nullptr;
}

ParsedArgs parseArgs(const std::vector<std::string> &args, const std::vector<Flag> &given) {
    std::vector<Flag> flags = given;
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" counts as an operand, and options may still follow operands until "--" is
        // seen.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || (arg == "-h" && !findShort(flags, 'h'))) {
            parsed.help = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            size_t equals = arg.find('=');
            // For "--since=DATE" equals is 7, so five characters from position 2 give "since".
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            Flag *f = findLong(flags, name);
            if (!f || (f->value != nullptr && equals != std::string::npos)) {
                parsed.ok = false;
                parsed.error = "unknown option " + arg;
                return parsed;
            }
            if (f->value) {
                *f->value = true;
            } else if (equals != std::string::npos) {
                *f->text = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                *f->text = args[++i];
            } else {
                parsed.ok = false;
                parsed.error = "option --" + name + " needs a value";
                return parsed;
            }
        } else {
            for (size_t k = 1; k < arg.size(); ++k) {
                Flag *f = findShort(flags, arg[k]);
                // An option that takes a value has a null value pointer and cannot be part of a
                // group, so it is refused here too.
                if (!f || !f->value) {
                    parsed.ok = false;
                    parsed.error = std::string("unknown option -") + arg[k];
                    return parsed;
                }
                *f->value = true;
            }
        }
    }
    return parsed;
}

}  // namespace qvcli
