#include "copy_plan.h"

#include "paths.h"
#include "report.h"
#include "storage.h"

namespace qvcli {

namespace {

class Planner {
public:
    Planner(CopyPlan &plan, bool recursive) : plan_(plan), recursive_(recursive) {}

    void add(const std::string &given, const std::string &source, const Entry &entry, const std::string &target,
             int parent) {
        if (entry.listable()) {
            if (!recursive_) {
                fail(given, "is a directory (use -r to copy a tree)");
                return;
            }
            int self = push(source, target, true, 0, parent);
            std::vector<Entry> children;
            if (!search(listPattern(source), children)) return;  // an empty directory gives no search
            for (const Entry &child : children) {
                std::string from = join(source, child.name);
                add(from, from, child, join(target, child.name), self);
            }
        } else if (entry.kind == EntryKind::File || entry.kind == EntryKind::Link) {
            push(source, target, false, entry.size, parent);
        } else {
            fail(given, "not a regular file");
        }
    }

    void fail(const std::string &path, const std::string &what) {
        reportFailure("cp", path, what);
        plan_.complete = false;
    }

private:
    int push(const std::string &source, const std::string &target, bool directory, uint64_t size, int parent) {
        CopyJob job;
        job.source = source;
        job.target = target;
        job.directory = directory;
        job.size = size;
        job.parent = parent;
        plan_.jobs.push_back(job);
        return int(plan_.jobs.size() - 1);
    }

    CopyPlan &plan_;
    bool recursive_;
};

bool endsWithSeparator(const std::string &path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

bool planCopy(const std::vector<std::string> &sources, const std::string &givenDest, bool recursive, CopyPlan &plan,
              std::string &usageError) {
    Planner planner(plan, recursive);
    std::string dest = modulePath(givenDest);
    if (dest.empty() || !isLocalPath(dest)) {
        planner.fail(givenDest, "not a local path");
        return true;
    }
    Entry destEntry;
    bool destExists = lookup(dest, destEntry);
    bool intoDirectory = (destExists && destEntry.listable()) || endsWithSeparator(givenDest);
    if (sources.size() > 1 && !intoDirectory) {
        if (!destExists) {
            usageError = "several sources need an existing DEST directory";
            return false;
        }
        planner.fail(givenDest, "not a directory");
        return true;
    }
    if (intoDirectory && destExists && !destEntry.listable()) {
        planner.fail(givenDest, "not a directory");
        return true;
    }

    int top = -1;
    if (intoDirectory && !destExists) {
        // The folder named with a trailing separator is made first, like any folder of a tree.
        plan.jobs.push_back(CopyJob{dest, dest, true, 0, -1});
        top = 0;
    }
    for (const std::string &given : sources) {
        std::string source = modulePath(given);
        if (source.empty()) {
            planner.fail(given, "not a valid path");
            continue;
        }
        std::vector<Entry> matches;
        std::string folder = parentOf(source);
        if (hasWildcard(source)) {
            if (!search(source, matches)) {
                planner.fail(given, "nothing matches");
                continue;
            }
        } else {
            Entry e;
            if (!lookup(source, e)) {
                planner.fail(given, "not found");
                continue;
            }
            e.name = baseName(source);
            matches.push_back(e);
        }
        for (const Entry &e : matches) {
            std::string from = hasWildcard(source) ? join(folder, e.name) : source;
            std::string name = e.name.empty() ? "root" : e.name;
            planner.add(hasWildcard(source) ? from : given, from, e, intoDirectory ? join(dest, name) : dest, top);
        }
    }
    return true;
}

}  // namespace qvcli
