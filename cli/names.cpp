// mkdir, mv and rm: local names, changed through the module's name calls.
#include <cstdio>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "paths.h"
#include "quelvar.h"
#include "report.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

// The module's form of a local operand, or "" after reporting why there is none.
static std::string localOperand(const std::string &command, const std::string &given) {
    std::string path = modulePath(given);
    // The empty string doubles as the failure mark, so callers test for it and add no message of
    // their own.
    if (path.empty() || !isLocalPath(path)) {
        reportFailure(command, given, "not a local path");
        return "";
    }
    return path;
}

static bool isDirectory(const std::string &path) {
    Entry e;
    return exists(path, &e) && e.listable();
}

// The local paths an operand names (every match of a wildcard), or false after reporting why.
static bool localOperands(const std::string &command, const std::string &given, std::vector<std::string> &paths) {
    // The operand is checked before it is expanded, so one that is not local is turned down
    // without a search for matches.
    if (localOperand(command, given).empty()) return false;
    return expandOperand(command, given, paths);
}

static const char kMkdirHelp[] =
    "usage: quelvar mkdir [-p] DIR...\n"
    "Make local directories.\n"
    "  -p, --parents   make missing parent directories too; an existing directory is no error\n";

static bool mkdirOne(const std::string &given, bool parents) {
    std::string path = localOperand("mkdir", given);
    if (path.empty()) return false;
    // Without -p the new name must be free and its parent must be a directory already. With -p
    // both checks are skipped, and an existing directory goes through to the call and the final
    // check.
    if (!parents) {
        if (exists(path)) return reportFailure("mkdir", given, "exists already");
        if (!isDirectory(parentOf(path))) return reportFailure("mkdir", given, "no such parent directory (use -p)");
    }
    // Cleared just before the call, so an error left by earlier checks is not taken for the reason
    // of this failure.
    clearSystemError();
    if (Quelvar_CreateDirectory(directoryChainForm(path).c_str()) != 0)
        return reportFailure("mkdir", given, "cannot create the directory: " + failureReason(path, "refused"));
    // A return of 0 is not enough: success is claimed only once a directory is seen at the path.
    if (!isDirectory(path)) return reportFailure("mkdir", given, "cannot create the directory");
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

// source and target are full paths, while givenSource serves only the messages. The target is
// tested before the rename, which upholds the promise that an existing file is not replaced.
static bool mvOne(const std::string &givenSource, const std::string &source, const std::string &target) {
    if (!exists(source)) return reportFailure("mv", givenSource, "not found");
    if (exists(target)) return reportFailure("mv", target, "exists already");
    clearSystemError();
    if (Quelvar_Rename(source.c_str(), target.c_str()) != 0)
        return reportFailure("mv", givenSource, "cannot rename to " + target + ": " + failureReason(source, "refused"));
    return true;
}

int runMv(const Args &args) {
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"mv", kMvHelp, {}, 2, "needs a SOURCE and a DEST"}, args, parsed, exitCode)) return exitCode;
    // The last operand is the destination. It is not expanded as a wildcard, unlike the sources.
    std::string dest = localOperand("mv", parsed.operands.back());
    if (dest.empty()) return kFailed;
    bool intoDirectory = isDirectory(dest);
    // Several sources need a directory, since otherwise all of them would be renamed to the same
    // name.
    if (parsed.operands.size() > 2 && !intoDirectory) {
        reportFailure("mv", parsed.operands.back(), "not a directory");
        return kFailed;
    }
    std::vector<std::string> sources(parsed.operands.begin(), parsed.operands.end() - 1);
    return forEachOperand(sources, [&](const std::string &given) {
        std::vector<std::string> paths;
        if (!localOperands("mv", given, paths)) return false;
        // One operand can still stand for several files: "*.264" with three matches passes the
        // count check above as a single source, so the need for a directory is tested again after
        // expansion.
        if (paths.size() > 1 && !intoDirectory) return reportFailure("mv", parsed.operands.back(), "not a directory");
        bool ok = true;
        // mvOne stands before "&& ok", so the remaining files are still tried after one fails.
        // Into directory "out", "a/x.264" becomes "out/x.264"; otherwise the destination is the
        // new name itself.
        for (const std::string &source : paths)
            ok = mvOne(paths.size() > 1 ? source : given, source,
                       intoDirectory ? join(dest, baseName(source)) : dest) && ok;
        return ok;
    });
}

static const char kRmHelp[] =
    "usage: quelvar rm [-f] FILE...\n"
    "Remove local files (directories are left alone).\n"
    "  -f, --force   a missing file is no error\n";

static bool rmOne(const std::string &given, const std::string &path, bool force) {
    Entry e;
    std::string why;
    // With force the condition is true at once, so nothing is reported and the operand counts as
    // done.
    if (!lookup(path, e, why)) return force || reportFailure("rm", given, why);
    if (e.listable()) return reportFailure("rm", given, "is a directory");
    clearSystemError();
    if (Quelvar_Remove(path.c_str()) != 0)
        return reportFailure("rm", given, "cannot remove: " + failureReason(path, "refused"));
    return true;
}

int runRm(const Args &args) {
    bool force = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"rm", kRmHelp, {{'f', "force", &force}}, 1, "missing FILE"}, args, parsed, exitCode))
        return exitCode;
    return forEachOperand(parsed.operands, [&](const std::string &given) {
        std::vector<std::string> paths;
        if (localOperand("rm", given).empty()) return false;
        // With -f a wildcard without matches must succeed silently, so the search is tried here
        // before expandOperand can report it. The entries found are discarded. Any reason other
        // than "nothing matches" falls through to expandOperand.
        if (hasWildcard(modulePath(given)) && force) {
            std::vector<Entry> none;
            std::string why;
            if (!search(modulePath(given), none, why) && why == "nothing matches") return true;
        }
        if (!expandOperand("rm", given, paths)) return false;
        bool ok = true;
        // Messages name the matched path when there are several, otherwise the operand as typed.
        // rmOne comes before "&& ok", so one failure does not stop the rest.
        for (const std::string &path : paths) ok = rmOne(paths.size() > 1 ? path : given, path, force) && ok;
        return ok;
    });
}

}  // namespace qvcli
