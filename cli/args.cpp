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
    for (const std::string &arg : args) {
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            Flag *f = findLong(flags, arg.substr(2));
            if (!f) {
                parsed.ok = false;
                parsed.error = "unknown option " + arg;
                return parsed;
            }
            *f->value = true;
        } else {
            for (size_t i = 1; i < arg.size(); ++i) {
                Flag *f = findShort(flags, arg[i]);
                if (!f) {
                    parsed.ok = false;
                    parsed.error = std::string("unknown option -") + arg[i];
                    return parsed;
                }
                *f->value = true;
            }
        }
    }
    return parsed;
}

}  // namespace qvcli
