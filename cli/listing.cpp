// ls, stat and cat: what a path holds, what it is, and its bytes.
#include <cstdio>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "paths.h"
#include "report.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

static const char kLsHelp[] =
    "usage: quelvar ls [-l] PATH...\n"
    "List a directory, local or on the recorder, sorted by name. A path whose last level holds\n"
    "'*' or '?' lists the entries it matches; a file's path shows that file.\n"
    "  -l, --long   show kind, size in bytes and modification time\n"
    "Examples: quelvar ls QZNVR://            the recorder's disks\n"
    "          quelvar ls -l QZNVR://hd0/p1/ch01\n"
    "          quelvar ls 'QZNVR://hd0/p1/ch01/*.264'\n";

static void printEntries(const std::vector<Entry> &entries, bool longForm) {
    for (const Entry &e : entries) {
        if (!longForm) {
            std::printf("%s\n", e.name.c_str());
            continue;
        }
        std::string size = e.kind == EntryKind::Directory ? "-" : std::to_string(e.size);
        std::string time = e.hasTime ? localTime(e.modified) : "-";
        std::printf("%-6s %14s  %-16s  %s\n", kindName(e.kind), size.c_str(), time.c_str(), e.name.c_str());
    }
}

// The entries a path shows: a directory's content, a pattern's matches, or the entry itself.
static bool entriesOf(const std::string &path, std::vector<Entry> &entries, std::string &why) {
    if (hasWildcard(path)) {
        if (search(path, entries)) return true;
        why = "nothing matches";
        return false;
    }
    Entry self;
    if (!lookup(path, self)) {
        why = "not found";
        return false;
    }
    if (!self.listable()) {
        self.name = baseName(path);
        entries = {self};
        return true;
    }
    if (search(listPattern(path), entries)) return true;
    // An empty directory gives no search either; the recorder's root always holds its disks.
    if (isNvrPath(path) && isRoot(path)) {
        why = "no disk seen by the disk-client";
        return false;
    }
    entries.clear();
    return true;
}

int runLs(const Args &args) {
    bool longForm = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"ls", kLsHelp, {{'l', "long", &longForm}}, 1, "missing PATH"}, args, parsed, exitCode))
        return exitCode;
    bool headers = parsed.operands.size() > 1;
    bool first = true;
    return forEachOperand(parsed.operands, [&](const std::string &given) {
        std::string path = modulePath(given);
        std::vector<Entry> entries;
        std::string why = "not a valid path";
        if (path.empty() || !entriesOf(path, entries, why)) return reportFailure("ls", given, why);
        if (headers) std::printf("%s%s:\n", first ? "" : "\n", given.c_str());
        first = false;
        printEntries(entries, longForm);
        return true;
    });
}

static const char kStatHelp[] =
    "usage: quelvar stat PATH...\n"
    "Show what each path names: its kind, size, modification time and permissions.\n";

static void printStat(const std::string &path, const Entry &e) {
    std::printf("path:     %s\n", path.c_str());
    std::printf("kind:     %s\n", kindName(e.kind));
    if (e.kind != EntryKind::Directory)
        std::printf("size:     %llu bytes (%s)\n", static_cast<unsigned long long>(e.size), humanSize(e.size).c_str());
    if (e.hasTime) std::printf("modified: %s\n", localTime(e.modified).c_str());
    if (isNvrPath(path) && e.hasTime) std::printf("mode:     %04o\n", unsigned(e.permissions & 07777));
    if (!isNvrPath(path)) std::printf("access:   %s\n", e.readOnly ? "read-only" : "read-write");
}

int runStat(const Args &args) {
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"stat", kStatHelp, {}, 1, "missing PATH"}, args, parsed, exitCode)) return exitCode;
    bool first = true;
    return forEachOperand(parsed.operands, [&](const std::string &given) {
        std::string path = modulePath(given);
        Entry e;
        if (path.empty() || hasWildcard(path) || !lookup(path, e))
            return reportFailure("stat", given, path.empty() ? "not a valid path" : "not found");
        if (!first) std::printf("\n");
        first = false;
        printStat(path, e);
        return true;
    });
}

static const char kCatHelp[] =
    "usage: quelvar cat [--av] PATH...\n"
    "Write the bytes of each file to standard output.\n"
    "  --av   open recorder files as audio-video recordings\n";

static bool catOne(const std::string &given, bool audioVideo) {
    std::string path = modulePath(given);
    Entry e;
    if (path.empty() || !lookup(path, e))
        return reportFailure("cat", given, path.empty() ? "not a valid path" : "not found");
    if (e.listable()) return reportFailure("cat", given, "is a directory");
    OpenFile file = OpenFile::forReading(path, audioVideo);
    if (!file.isOpen()) return reportFailure("cat", given, "cannot open");
    int64_t length = file.length();
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    while (uint32_t n = file.read(buffer.data(), uint32_t(buffer.size()))) {
        if (std::fwrite(buffer.data(), 1, n, stdout) != n)
            return reportFailure("cat", given, "cannot write to standard output");
        total += n;
    }
    if (length > 0 && total < uint64_t(length))
        return reportFailure("cat", given, readFailedText(total, uint64_t(length)));
    return true;
}

int runCat(const Args &args) {
    bool audioVideo = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"cat", kCatHelp, {{0, "av", &audioVideo}}, 1, "missing PATH"}, args, parsed, exitCode))
        return exitCode;
    setBinaryStdout();
    exitCode = forEachOperand(parsed.operands, [&](const std::string &given) { return catOne(given, audioVideo); });
    std::fflush(stdout);
    return exitCode;
}

}  // namespace qvcli
