/*
 * Turns the operands of a copy into a flat list of jobs, writing nothing to the destination.
 * planCopy first settles whether the destination is a folder to fill or the target's own name,
 * then resolves a source or expands its wildcard and hands the entries to Planner, which recurses
 * into directories. A directory's job is appended before the jobs inside it, so its index can
 * serve as their parent. A source that fails is reported and counted while the others go on; a
 * false return is kept for usage errors.
 */
#include "copy_plan.h"

#include <cstdio>

#include "loop_guard.h"
#include "paths.h"
#include "report.h"
#include "storage.h"

namespace qvcli {

namespace {

class Planner {
public:
    Planner(CopyPlan &plan, bool recursive, const TimeWindow &window)
        : plan_(plan), recursive_(recursive), window_(window) {}

    // children: a directory's entries when they are known already.
    void add(const std::string &given, const std::string &source, const Entry &entry, const std::string &target,
             int parent, std::vector<Entry> *children = nullptr) {
        if (entry.listable()) {
            addDirectory(given, source, entry, target, parent, children);
        } else if (entry.kind == EntryKind::File) {
            // The window applies to files alone: a directory is planned even when no file in it
            // falls inside, so an empty folder can be the result.
            if (!window_.holds(entry)) {
                ++plan_.skipped;
                return;
            }
            push(source, target, false, entry, parent);
        } else if (entry.kind == EntryKind::Link) {
            notice(given, "a symbolic link, not followed");
        } else {
            fail(given, "not a regular file");
        }
    }

    void fail(const std::string &path, const std::string &what) {
        reportFailure("cp", path, what);
        plan_.complete = false;
        ++plan_.failures;
    }

private:
    void addDirectory(const std::string &given, const std::string &source, const Entry &entry,
                      const std::string &target, int parent, std::vector<Entry> *known) {
        if (!recursive_) return fail(given, "is a directory (use -r to copy a tree)");
        // Local folders found by a search are followed through links; a walk never is.
        if (isLocalLink(source)) return notice(given, "a symbolic link to a folder, not followed");
        std::vector<Entry> children;
        std::string why;
        // Known entries are moved out, which empties the caller's vector. why then stays empty, so
        // it is planCopy that reports what such a listing left out.
        if (known)
            children = std::move(*known);
        else if (!listDirectory(source, children, why))
            return fail(given, "cannot list the folder: " + why);
        // What could be read is copied; the folder still counts as failed.
        if (!why.empty()) fail(given, "some entries could not be read: " + why);
        std::string above;
        // Entered before the push, so a folder that loops leaves no job behind. A successful enter
        // must be matched by the leave below; keep early returns out from between them.
        if (!guard_.enter(source, entry, children, above))
            return fail(given, "a directory loop: this folder is " + above + " again (not copied)");
        // An index, not a pointer: jobs grows during the recursion and may move its elements.
        int self = push(source, target, true, entry, parent);
        for (const Entry &child : children) {
            std::string from = join(source, child.name);
            add(from, from, child, join(target, child.name), self);
        }
        guard_.leave();
    }

    void notice(const std::string &path, const std::string &what) {
        std::fprintf(stderr, "quelvar cp: %s: %s\n", path.c_str(), what.c_str());
        ++plan_.skipped;
    }

    int push(const std::string &source, const std::string &target, bool directory, const Entry &entry, int parent) {
        CopyJob job;
        job.source = source;
        job.target = target;
        job.directory = directory;
        // A directory counts as 0 bytes, so a sum over the jobs is file data alone.
        job.size = directory ? 0 : entry.size;
        job.modified = entry.modified;
        job.hasTime = entry.hasTime;
        job.parent = parent;
        plan_.jobs.push_back(job);
        return int(plan_.jobs.size() - 1);
    }

    CopyPlan &plan_;
    bool recursive_;
    const TimeWindow &window_;
    LoopGuard guard_;
};

bool endsWithSeparator(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

// True does not mean that the plan is whole: a bad destination also answers true, with the failure
// reported and plan.complete false.
bool planCopy(const std::vector<std::string> &sources, const std::string &givenDest, bool recursive,
              const TimeWindow &window, CopyPlan &plan, std::string &usageError) {
    Planner planner(plan, recursive, window);
    std::string dest = modulePath(givenDest);
    if (dest.empty() || !isLocalPath(dest)) {
        planner.fail(givenDest, dest.empty() ? pathProblem(givenDest) : "not a local path");
        return true;
    }
    Entry destEntry;
    bool destExists = exists(dest, &destEntry);
    bool intoDirectory = (destExists && destEntry.listable()) || endsWithSeparator(givenDest);
    if (sources.size() > 1 && !intoDirectory) {
        if (!destExists) {
            usageError = "several sources need an existing DEST directory";
            return false;
        }
        planner.fail(givenDest, "not a directory");
        return true;
    }
    // Reached when an existing file is named with a trailing separator, as in "notes.txt/".
    if (intoDirectory && destExists && !destEntry.listable()) {
        planner.fail(givenDest, "not a directory");
        return true;
    }

    plan.destFolder = intoDirectory ? dest : parentOf(dest);
    int top = -1;
    if (intoDirectory && !destExists) {
        // The folder named with a trailing separator is made first, like any folder of a tree.
        CopyJob made;
        made.source = made.target = dest;
        made.directory = true;
        plan.jobs.push_back(made);
        // Index 0 holds only because the caller passes a plan without jobs; the sources' top
        // entries take this job as their parent.
        top = 0;
    }
    for (const std::string &given : sources) {
        std::string source = modulePath(given);
        if (source.empty()) {
            planner.fail(given, pathProblem(given));
            continue;
        }
        std::string why;
        if (hasWildcard(source)) {
            std::vector<Entry> matches;
            if (!search(source, matches, why)) {
                planner.fail(given, why);
                continue;
            }
            if (!why.empty()) planner.fail(given, "some entries could not be read: " + why);
            for (const Entry &e : matches) {
                std::string from = join(parentOf(source), e.name);
                planner.add(from, from, e, intoDirectory ? join(dest, e.name) : dest, top);
            }
            continue;
        }
        Resolved r;
        // The time is filled in only after resolve succeeds; either step leaves its reason in why.
        if (!resolve(source, r, why) || !fillTime(source, r.entry, why)) {
            planner.fail(given, why);
            continue;
        }
        if (!r.leftOut.empty()) planner.fail(given, "some entries could not be read: " + r.leftOut);
        std::string name = baseName(source).empty() ? "root" : baseName(source);
        planner.add(given, source, r.entry, intoDirectory ? join(dest, name) : dest, top,
                    r.listed ? &r.children : nullptr);
    }
    if (top == 0 && plan.jobs.size() == 1) plan.jobs.clear();  // nothing to put into the new folder
    // With "cp -r a out" and no out yet, job 0 is the directory out itself, so destFolder moves
    // from out's parent to out.
    if (!intoDirectory && !plan.jobs.empty() && plan.jobs[0].directory) plan.destFolder = dest;
    return true;
}

}  // namespace qvcli
