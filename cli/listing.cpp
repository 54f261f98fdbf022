// ls, stat and cat: what a path holds, what it is, and its bytes.
#include <algorithm>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "json_output.h"
#include "loop_guard.h"
#include "paths.h"
#include "read_file.h"
#include "report.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

static const char kLsHelp[] =
    "usage: quelvar ls [-l] [-h] [-t] [-R] [--since TIME] [--until TIME] [--utc] [--json] PATH...\n"
    "List a directory, local or on the recorder, sorted by name. A path whose last level holds\n"
    "'*' or '?' lists the entries it matches; a file's path shows that file.\n"
    "  -l, --long        show kind, size in bytes and modification time\n"
    "  -h, --human       sizes in KiB, MiB, GiB (with -l)\n"
    "  -t, --time        newest first\n"
    "  -R, --recursive   list every folder below too, then the number of files and bytes\n"
    "  --since TIME      only files modified at TIME or later (2024-05-01, 2024-05-01T08:00)\n"
    "  --until TIME      only files modified before TIME\n"
    "  --utc             show and read times in UTC rather than the local zone\n"
    "  --json            one JSON document (see the README for its fields)\n"
    "Examples: quelvar ls QZNVR://            the recorder's disks\n"
    "          quelvar ls -l QZNVR://hd0/p1/ch01\n"
    "          quelvar ls 'QZNVR://hd0/p1/ch01/*.264'\n";

// The options of one ls run. since and until hold the text as typed until parseWindow turns them
// into window, which is what the filter reads.
struct ListOptions {
    bool longForm = false, human = false, byTime = false, recursive = false, utc = false, json = false;
    std::string since, until;
    TimeWindow window;
};

// Must run after parseCommand has filled o, because the reading of the two times depends on --utc
// as well. On failure exitCode holds what the command should return.
static bool parseWindow(const std::string &command, ListOptions &o, int &exitCode) {
    return parseTimeWindow(command, o.since, o.until, o.utc, o.window, exitCode);
}

static void orderEntries(std::vector<Entry> &entries, bool byTime) {
    if (byTime)  // newest first; among equal times by name, as the listing came
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry &a, const Entry &b) { return a.modified > b.modified; });
}

// Drops entries of kind File alone. Folders, disks, volumes and links stay whatever their time,
// and the order of what remains is unchanged.
static void keepWindow(std::vector<Entry> &entries, const TimeWindow &window) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry &e) { return e.kind == EntryKind::File && !window.holds(e); }),
                  entries.end());
}

static std::string sizeText(const Entry &e, bool human) {
    if (e.kind == EntryKind::Directory) return "-";
    return human ? humanSize(e.size) : std::to_string(e.size);
}

// What a listing of one folder or operand prints.
class Lister {
public:
    // Keeps a reference to the options, not a copy, so they must outlive the Lister.
    explicit Lister(const ListOptions &o) : o_(o) {}

    // folder: where the entries lie; heading: printed above them ("" for none); of: what was
    // listed, for --json.
    void entries(const std::string &folder, const std::string &heading, std::vector<Entry> list,
                 const std::string &of) {
        // The filter comes before the counting and the printing, so a file outside the time window
        // is neither shown nor added to the totals.
        keepWindow(list, o_.window);
        orderEntries(list, o_.byTime);
        for (const Entry &e : list)
            if (e.kind != EntryKind::Directory) {
                ++files_;
                bytes_ += e.size;
            }
        if (o_.json) {
            // The first call opens the outer array and later calls put a comma before their
            // object, so two listings give [ {...}, {...} and finish adds the closing bracket.
            print("%s{\"path\":%s,\"entries\":[", documents_++ ? ",\n" : "[\n", jsonString(of).c_str());
            // An entry carries just its name, so its path is rebuilt from folder. That is why
            // callers pass the parent folder when they list a single file or the matches of a
            // pattern.
            for (size_t i = 0; i < list.size(); ++i)
                print("%s%s", i ? "," : "", entryJson(join(folder, list[i].name), list[i]).c_str());
            print("]}");
            return;
        }
        // A blank line separates a heading from the listing before it. printed_ counts headings
        // alone, so the first one gets no blank line above it.
        if (!heading.empty()) print("%s%s:\n", printed_++ ? "\n" : "", heading.c_str());
        for (const Entry &e : list) {
            if (!o_.longForm) {
                print("%s\n", e.name.c_str());
                continue;
            }
            std::string time = e.hasTime ? timeText(e.modified, o_.utc) : "-";
            print("%-6s %14s  %-25s  %s\n", kindName(e.kind), sizeText(e, o_.human).c_str(), time.c_str(),
                  e.name.c_str());
        }
    }

    // Prints the sums gathered over all calls of entries. The folder count comes from the caller,
    // since the walks keep it. With --json nothing is printed, as a line of plain text would break
    // the document.
    void totals(size_t folders) {
        if (o_.json) return;
        print("\n%llu %s, %s (%llu bytes) in %llu %s\n", static_cast<unsigned long long>(files_),
              files_ == 1 ? "file" : "files",
              humanSize(bytes_).c_str(), static_cast<unsigned long long>(bytes_),
              static_cast<unsigned long long>(folders), folders == 1 ? "folder" : "folders");
    }

    // Call once, after the last listing. If no listing was printed, for instance because every
    // operand failed, the opening bracket is still missing and is written here, so the output is
    // [] and remains valid JSON.
    void finish() {
        if (o_.json) print("%s]\n", documents_ ? "\n" : "[");
    }

private:
    const ListOptions &o_;
    // These counters run across all operands of the command, so one Lister must serve the whole
    // run.
    size_t documents_ = 0, printed_ = 0;
    uint64_t files_ = 0, bytes_ = 0;
};

// ls -R below one folder: each folder's listing, then those of its folders. Links are listed,
// never followed; a folder met again below itself is an error for that folder.
class TreeLister {
public:
    TreeLister(Lister &lister, bool &ok) : lister_(lister), ok_(ok) {}

    // Prints one folder and calls itself for the folders inside it. The caller has already read
    // the listing: children are its entries and leftOut is the note on what it lacks. Failures
    // clear ok_ and the walk goes on with the next folder.
    void walk(const std::string &path, const Entry &self, std::vector<Entry> children, const std::string &leftOut) {
        std::string above;
        // This check comes before any output, so a folder met again is reported but not listed or
        // counted. enter has added nothing in that case, so the early return must not call leave.
        if (!guard_.enter(path, self, children, above)) {
            ok_ = reportFailure("ls", path, "a directory loop: this folder is " + above + " again");
            return;
        }
        ++folders_;
        // The folders are picked before children is moved into the listing. They are therefore
        // visited in the order the directory gave them, even when -t prints them by time.
        std::vector<Entry> folders;
        for (const Entry &e : children)
            if (e.listable() && !isLocalLink(join(path, e.name))) folders.push_back(e);
        lister_.entries(path, path, std::move(children), path);
        // noteLeftOut stands on the left so that it is called even when ok_ is already false. The
        // same order is used for the results in runCat.
        ok_ = noteLeftOut("ls", path, leftOut) && ok_;
        for (const Entry &e : folders) {
            std::string child = join(path, e.name), why;
            std::vector<Entry> inside;
            // A folder that cannot be read costs only its own branch: it is reported, left out of
            // the folder count, and its siblings are still walked.
            if (!listDirectory(child, inside, why)) {
                ok_ = reportFailure("ls", child, why);
                continue;
            }
            // After a listing that succeeded, why no longer holds an error but the note on entries
            // left out, and it is passed on as such.
            walk(child, e, std::move(inside), why);
        }
        // Takes this folder off the path again, so the guard compares a folder with its ancestors
        // and not with its siblings.
        guard_.leave();
    }
    size_t folders() const { return folders_; }

private:
    Lister &lister_;
    bool &ok_;
    LoopGuard guard_;
    size_t folders_ = 0;
};

// Each operand takes one of three ways: a pattern is searched, a file is shown as a listing of one
// entry, and a folder is listed or, with -R, walked. A single Lister collects the output and the
// totals of them all.
int runLs(const Args &args) {
    ListOptions o;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    // The spec holds pointers into o, which parseCommand fills through them. An option whose
    // letter is 0 has a long form only.
    CommandSpec spec{"ls",
                     kLsHelp,
                     {{'l', "long", &o.longForm},
                      {'h', "human", &o.human},
                      {'t', "time", &o.byTime},
                      {'R', "recursive", &o.recursive},
                      {0, "utc", &o.utc},
                      {0, "json", &o.json},
                      {0, "since", nullptr, &o.since},
                      {0, "until", nullptr, &o.until}},
                     1,
                     "missing PATH"};
    if (!parseCommand(spec, args, parsed, exitCode) || !parseWindow("ls", o, exitCode)) return exitCode;
    // With one operand and no -R there is nothing to tell apart, so the heading is dropped.
    bool headers = parsed.operands.size() > 1 || o.recursive;
    Lister lister(o);
    size_t folderCount = 0;
    int status = forEachOperand(parsed.operands, [&](const std::string &given) {
        std::string path = modulePath(given);
        if (path.empty()) return reportFailure("ls", given, pathProblem(given));
        if (hasWildcard(path)) {
            std::vector<Entry> matches;
            std::string why;
            if (!search(path, matches, why)) return reportFailure("ls", given, why);
            // why is written again by listDirectory in the loop below, so the note from the search
            // is copied first.
            std::string leftOut = why;
            if (!o.recursive) {
                lister.entries(parentOf(path), headers ? given : "", std::move(matches), given);
                return noteLeftOut("ls", given, leftOut);
            }
            // As ls -R does: the matches that are no folders, then each folder's tree.
            std::vector<Entry> folders, others;
            // Each entry is moved to one of the two lists, so matches must not be read after this
            // line.
            for (Entry &e : matches) (e.listable() ? folders : others).push_back(std::move(e));
            if (!others.empty()) lister.entries(parentOf(path), given, std::move(others), given);
            bool ok = noteLeftOut("ls", given, leftOut);
            for (const Entry &e : folders) {
                std::string folder = join(parentOf(path), e.name);
                std::vector<Entry> inside;
                if (!listDirectory(folder, inside, why)) {
                    ok = reportFailure("ls", folder, why);
                    continue;
                }
                // A new walker for each match starts with an empty path and a count of zero, which
                // is why its count is added to folderCount. It writes failures into ok, the result
                // for this operand.
                TreeLister tree(lister, ok);
                tree.walk(folder, e, std::move(inside), why);
                folderCount += tree.folders();
            }
            return ok;
        }
        Resolved r;
        std::string why;
        if (!resolve(path, r, why)) return reportFailure("ls", given, why);
        if (!r.entry.listable()) {
            // The listing joins the parent folder and this name to form the path, so the name must
            // be the last level of the path asked for.
            r.entry.name = baseName(path);
            lister.entries(parentOf(path), headers ? given : "", {r.entry}, given);
            return true;
        }
        // resolve may have read the folder already, and then it is not read twice. If the reading
        // here fails, leftOut holds the reason for the failure instead of a note.
        if (!r.listed && !listDirectory(path, r.children, r.leftOut)) return reportFailure("ls", given, r.leftOut);
        if (!o.recursive) {
            lister.entries(path, headers ? given : "", std::move(r.children), given);
            return noteLeftOut("ls", given, r.leftOut);
        }
        bool ok = true;
        TreeLister tree(lister, ok);
        tree.walk(path, r.entry, std::move(r.children), r.leftOut);
        folderCount += tree.folders();
        return ok;
    });
    // The totals cover all operands together and must come before finish, which ends the output.
    if (o.recursive) lister.totals(folderCount);
    lister.finish();
    return status;
}

static const char kStatHelp[] =
    "usage: quelvar stat [--utc] [--json] PATH...\n"
    "Show what each path names: its kind, size, modification time and permissions. A path whose\n"
    "last level holds '*' or '?' shows every entry it matches.\n"
    "  --utc    show times in UTC rather than the local zone\n"
    "  --json   one JSON array of entries (see the README for its fields)\n";

// Lines that do not apply are left out: no size for a directory, no time when none is known, a
// mode for recorder entries with a time, and access for local paths.
static void printStat(const std::string &path, const Entry &e, bool utc) {
    print("path:     %s\n", path.c_str());
    print("kind:     %s\n", kindName(e.kind));
    if (e.kind != EntryKind::Directory)
        print("size:     %llu bytes (%s)\n", static_cast<unsigned long long>(e.size), humanSize(e.size).c_str());
    if (e.hasTime) print("modified: %s\n", timeText(e.modified, utc).c_str());
    if (isNvrPath(path) && e.hasTime) print("mode:     %04o\n", unsigned(e.permissions & 07777));
    if (!isNvrPath(path)) print("access:   %s\n", e.readOnly ? "read-only" : "read-write");
}

int runStat(const Args &args) {
    bool utc = false, json = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"stat", kStatHelp, {{0, "utc", &utc}, {0, "json", &json}}, 1, "missing PATH"}, args, parsed,
                      exitCode))
        return exitCode;
    // Counts entries over all operands. It places the separators, so a failed path leaves no stray
    // comma, and with nothing shown the JSON is [].
    size_t shown = 0;
    if (json) print("[");
    int status = forEachOperand(parsed.operands, [&](const std::string &given) {
        std::vector<std::string> paths;
        // Even when the expansion reports a failure, the paths it did yield are still shown, and
        // ok stays false.
        bool ok = expandOperand("stat", given, paths);
        for (const std::string &path : paths) {
            Entry e;
            std::string why;
            // An error names the operand as the user typed it, unless the path came out of a
            // pattern. Then the matched path is named, since the pattern would not say which entry
            // failed.
            if (!lookupWithTime(path, e, why)) {
                ok = reportFailure("stat", path == modulePath(given) ? given : path, why);
                continue;
            }
            // The name matters for the JSON form, as the plain form prints the path. Where the
            // path has no last level, the whole path serves as the name.
            if (e.name.empty() || isRoot(path)) e.name = baseName(path).empty() ? path : baseName(path);
            if (json)
                print("%s\n%s", shown ? "," : "", entryJson(path, e).c_str());
            else
                print("%s", shown ? "\n" : ""), printStat(path, e, utc);
            ++shown;
        }
        return ok;
    });
    if (json) print("%s]\n", shown ? "\n" : "");
    return status;
}

static const char kCatHelp[] =
    "usage: quelvar cat [--av] PATH...\n"
    "Write the bytes of each file to standard output. A path whose last level holds '*' or '?'\n"
    "writes every file it matches, in the order of their names.\n"
    "  --av   open recorder files as audio-video recordings\n";

// given is the name used in messages and path is the one opened. The lookup comes before the open
// so that a folder gets its own message and the size is at hand for readToEnd.
static bool catOne(const std::string &given, const std::string &path, bool audioVideo, std::vector<char> &buffer) {
    Entry e;
    std::string why;
    if (!lookup(path, e, why)) return reportFailure("cat", given, why);
    if (e.listable()) return reportFailure("cat", given, "is a directory");
    OpenFile file = OpenFile::forReading(path, audioVideo);
    if (!file.isOpen()) return reportFailure("cat", given, failureReason(path, "cannot open"));
    // Returning false from the callback stops the reading, so a closed pipe does not cause the
    // rest of a long recording to be read for nothing.
    bool ok = readToEnd(file, path, e.size, buffer, why, [&](const char *data, uint32_t n) {
        printBytes(data, n);
        return !outputFailed();
    });
    if (outputFailed()) return false;  // said once, at the end
    return ok || reportFailure("cat", given, why);
}

int runCat(const Args &args) {
    bool audioVideo = false;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    if (!parseCommand({"cat", kCatHelp, {{0, "av", &audioVideo}}, 1, "missing PATH"}, args, parsed, exitCode))
        return exitCode;
    // Must come before the first byte of a file is written: a stream in text mode can alter
    // line-end bytes, which would damage a recording.
    setBinaryStdout();
    // One buffer of 1 MiB is shared by all files, which are read one after another.
    std::vector<char> buffer(1 << 20);
    return forEachOperand(parsed.operands, [&](const std::string &given) {
        std::vector<std::string> paths;
        // Once standard output has failed, the remaining operands are not even expanded.
        if (outputFailed()) return false;
        bool ok = expandOperand("cat", given, paths);
        // An unreadable file does not stop the ones after it: if the second of three fails, the
        // third is still written and the result stays false. A failed output does stop them.
        for (const std::string &path : paths)
            ok = !outputFailed() && catOne(path == modulePath(given) ? given : path, path, audioVideo, buffer) && ok;
        return ok;
    });
}

}  // namespace qvcli
