// mkdir, mv and rm: local names, changed through the module's name calls.
#include <cstdio>

#include "command_line.h"
#include "commands.h"
#include "paths.h"
#include "quelvar.h"
#include "report.h"
#include "storage.h"

namespace qvcli {

// The module's form of a local operand, or "" after reporting why there is none.
static std::string localOperand(const std::string &command, const std::string &given) {
    std::string path = modulePath(given);
    if (path.empty() || !isLocalPath(path)) {
        reportFailure(command, given, "not a local path");
        return "";
    }
    return path;
}

static bool isDirectory(const std::string &path) {
    Entry e;
    return lookup(path, e) && e.listable();
}

static bool exists(const std::string &path) {
    Entry e;
    return lookup(path, e);
}

static const char kMkdirHelp[] =
    "usage: quelvar mkdir [-p] DIR...\n"
    "Make local directories.\n"
    "  -p, --parents   make missing parent directories too; an existing directory is no error\n";

static bool mkdirOne(const std::string &given, bool parents) {
    std::string path = localOperand("mkdir", given);
    if (path.empty()) return false;
    if (!parents) {
        if (exists(path)) return reportFailure("mkdir", given, "exists already");
        if (!isDirectory(parentOf(path))) return reportFailure("mkdir", given, "no such parent directory (use -p)");
    }
    if (Quelvar_CreateDirectory(directoryChainForm(path).c_str()) != 0 || !isDirectory(path))
        return reportFailure("mkdir", given, "cannot create the directory");
    return true;
}

int runMkdir(const Args &args) {
    bool parents = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"mkdir", kMkdirHelp, {{'p', "parents", &parents}}, 1, "missing DIR"}, args, parsed, exitCode))
        return exitCode;
    return forEachOperand(parsed.operands, [&](const std::string &given) { return mkdirOne(given, parents); });
}

static const char kMvHelp[] =
    "usage: quelvar mv SOURCE DEST\n"
    "       quelvar mv SOURCE... DIR\n"
    "Rename a local file, or move files into an existing local directory. An existing file is\n"
    "never replaced.\n";

static bool mvOne(const std::string &givenSource, const std::string &source, const std::string &target) {
    if (!exists(source)) return reportFailure("mv", givenSource, "not found");
    if (exists(target)) return reportFailure("mv", target, "exists already");
    if (Quelvar_Rename(source.c_str(), target.c_str()) != 0)
        return reportFailure("mv", givenSource, "cannot rename to " + target);
    return true;
}

int runMv(const Args &args) {
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"mv", kMvHelp, {}, 2, "needs a SOURCE and a DEST"}, args, parsed, exitCode)) return exitCode;
    std::string dest = localOperand("mv", parsed.operands.back());
    if (dest.empty()) return kFailed;
    bool intoDirectory = isDirectory(dest);
    if (parsed.operands.size() > 2 && !intoDirectory) {
        reportFailure("mv", parsed.operands.back(), "not a directory");
        return kFailed;
    }
    std::vector<std::string> sources(parsed.operands.begin(), parsed.operands.end() - 1);
    return forEachOperand(sources, [&](const std::string &given) {
        std::string source = localOperand("mv", given);
        if (source.empty()) return false;
        return mvOne(given, source, intoDirectory ? join(dest, baseName(source)) : dest);
    });
}

static const char kRmHelp[] =
    "usage: quelvar rm [-f] FILE...\n"
    "Remove local files (directories are left alone).\n"
    "  -f, --force   a missing file is no error\n";

static bool rmOne(const std::string &given, bool force) {
    std::string path = localOperand("rm", given);
    if (path.empty()) return false;
    Entry e;
    if (!lookup(path, e)) {
        if (force) return true;
        reportFailure("rm", given, "not found");
        return false;
    }
    if (e.listable()) return reportFailure("rm", given, "is a directory");
    if (Quelvar_Remove(path.c_str()) != 0) return reportFailure("rm", given, "cannot remove");
    return true;
}

int runRm(const Args &args) {
    bool force = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"rm", kRmHelp, {{'f', "force", &force}}, 1, "missing FILE"}, args, parsed, exitCode))
        return exitCode;
    return forEachOperand(parsed.operands, [&](const std::string &given) { return rmOne(given, force); });
}

}  // namespace qvcli
