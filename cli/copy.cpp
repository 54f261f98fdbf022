// cp: copies files and trees from the recorder or local storage to local storage.
//
// A file is written under a temporary name beside its target and takes the target's name only
// when it is complete (and, with --verify, read back equal to its source), so a failed copy never
// leaves a partial file under the target's name. An existing target is replaced only with
// --force, and then only once the new copy is in place.
#include <csignal>
#include <cstdio>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "copy_plan.h"
#include "paths.h"
#include "progress.h"
#include "quelvar.h"
#include "report.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

static const char kCpHelp[] =
    "usage: quelvar cp [-r] [--av] [--force] [--verify] SOURCE DEST\n"
    "       quelvar cp [-r] [--av] [--force] [--verify] SOURCE... DIR\n"
    "Copy files, from the recorder or local storage, to local storage. A SOURCE whose last level\n"
    "holds '*' or '?' copies every entry it matches. DEST is made when it ends with a separator.\n"
    "  -r, --recursive   copy directories with everything in them\n"
    "  --av              open recorder files as audio-video recordings\n"
    "  -f, --force       replace existing files (the old file stays until the new one is complete)\n"
    "  --verify          read source and copy back and compare them before the copy takes its name\n"
    "On a terminal a progress bar shows each file and the whole copy; otherwise one line is\n"
    "printed per file copied.\n";

static const uint32_t kChunk = 1u << 20;

// Ctrl-C ends the copy between two chunks, so that the temporary file is removed as for any
// other failure.
static volatile std::sig_atomic_t interrupted = 0;
static void onInterrupt(int) { interrupted = 1; }

struct CopyOptions {
    bool recursive = false, audioVideo = false, force = false, verify = false;
};

class Copier {
public:
    Copier(const CopyOptions &options, Progress &progress) : options_(options), progress_(progress), buffer_(kChunk) {}

    bool makeDirectory(const CopyJob &job);
    bool copyFile(const CopyJob &job);

private:
    bool fail(const std::string &path, const std::string &what) {
        progress_.clear();
        return reportFailure("cp", path, what);
    }
    std::string freeName(const std::string &target, const char *suffix) const;
    bool transfer(const CopyJob &job, const std::string &temporary);
    bool verify(const CopyJob &job, const std::string &temporary);
    bool putInPlace(const CopyJob &job, const std::string &temporary, bool replace);
    // Everything but the clean-up: temporary names the temporary file once there may be one.
    bool copyToPlace(const CopyJob &job, std::string &temporary);

    CopyOptions options_;
    Progress &progress_;
    std::vector<char> buffer_, second_;
};

static bool entryExists(const std::string &path, Entry *entry = nullptr) {
    Entry e;
    bool found = lookup(path, e);
    if (entry) *entry = e;
    return found;
}

bool Copier::makeDirectory(const CopyJob &job) {
    Entry e;
    if (entryExists(job.target, &e)) return e.listable() ? true : fail(job.target, "exists and is not a directory");
    if (Quelvar_CreateDirectory(directoryChainForm(job.target).c_str()) != 0 || !entryExists(job.target, &e) ||
        !e.listable())
        return fail(job.target, "cannot create the directory");
    return true;
}

// A name beside target that nothing holds yet.
std::string Copier::freeName(const std::string &target, const char *suffix) const {
    std::string stem = join(parentOf(target), "." + baseName(target) + ".quelvar-" + std::to_string(processId()));
    std::string name = stem + suffix;
    for (int n = 1; entryExists(name); ++n) name = stem + "-" + std::to_string(n) + suffix;
    return name;
}

bool Copier::transfer(const CopyJob &job, const std::string &temporary) {
    OpenFile source = OpenFile::forReading(job.source, options_.audioVideo);
    if (!source.isOpen()) return fail(job.source, "cannot open");
    int64_t length = source.length();
    OpenFile copy = OpenFile::forWriting(temporary);
    if (!copy.isOpen()) return fail(job.target, "cannot create " + baseName(temporary));
    uint64_t total = 0;
    while (uint32_t n = source.read(buffer_.data(), kChunk)) {
        if (interrupted) return fail(job.target, "interrupted");
        if (!copy.writeAll(buffer_.data(), n)) return fail(job.target, "cannot write");
        total += n;
        progress_.advance(n);
    }
    // The module answers a failed read like the end of the file: a short count tells them apart.
    if (length > 0 && total < uint64_t(length))
        return fail(job.source, readFailedText(total, uint64_t(length)));
    return true;
}

bool Copier::verify(const CopyJob &job, const std::string &temporary) {
    OpenFile source = OpenFile::forReading(job.source, options_.audioVideo);
    if (!source.isOpen()) return fail(job.source, "cannot open to verify");
    OpenFile copy = OpenFile::forReading(temporary, false);
    if (!copy.isOpen()) return fail(job.target, "cannot open the copy to verify");
    second_.resize(kChunk);
    uint64_t offset = 0;
    for (;;) {
        if (interrupted) return fail(job.target, "interrupted");
        uint32_t n = source.read(buffer_.data(), kChunk);
        uint32_t m = 0;
        while (m < n) {  // the copy is read to the same count, however the platform splits it
            uint32_t got = copy.read(second_.data() + m, n - m);
            if (got == 0) break;
            m += got;
        }
        for (uint32_t i = 0; i < m; ++i)
            if (buffer_[i] != second_[i])
                return fail(job.target, "verify failed: the copy differs from the source at byte " +
                                            std::to_string(offset + i));
        if (m != n) return fail(job.target, "verify failed: the copy is shorter than the source");
        if (n == 0) break;
        offset += n;
        progress_.advance(n);
    }
    if (copy.read(second_.data(), 1) != 0)
        return fail(job.source, "verify failed: the source reads back shorter than the copy");
    return true;
}

bool Copier::putInPlace(const CopyJob &job, const std::string &temporary, bool replace) {
    if (!replace) {
        if (Quelvar_Rename(temporary.c_str(), job.target.c_str()) != 0)
            return fail(job.target, "cannot rename the copy into place");
        return true;
    }
    // Renames never replace: the old file steps aside, the copy takes its name, then the old goes.
    std::string old = freeName(job.target, ".old");
    if (Quelvar_Rename(job.target.c_str(), old.c_str()) != 0) return fail(job.target, "cannot replace");
    if (Quelvar_Rename(temporary.c_str(), job.target.c_str()) != 0) {
        Quelvar_Rename(old.c_str(), job.target.c_str());
        return fail(job.target, "cannot rename the copy into place");
    }
    if (Quelvar_Remove(old.c_str()) != 0) return fail(old, "cannot remove the replaced file");
    return true;
}

bool Copier::copyToPlace(const CopyJob &job, std::string &temporary) {
    if (job.source == job.target) return fail(job.target, "source and destination are the same file");
    Entry existing;
    bool replace = entryExists(job.target, &existing);
    if (replace && existing.listable()) return fail(job.target, "is a directory");
    if (replace && !options_.force) return fail(job.target, "exists already (use --force to replace it)");

    temporary = freeName(job.target, ".part");
    if (!transfer(job, temporary)) return false;
    if (options_.verify) {
        progress_.relabel(baseName(job.target) + " (verify)");
        if (!verify(job, temporary)) return false;
    }
    return putInPlace(job, temporary, replace);
}

bool Copier::copyFile(const CopyJob &job) {
    progress_.startFile(baseName(job.target), job.size * (options_.verify ? 2 : 1));
    std::string temporary;
    if (!copyToPlace(job, temporary)) {
        if (!temporary.empty() && entryExists(temporary)) Quelvar_Remove(temporary.c_str());
        progress_.fileFailed();
        return false;
    }
    Entry copied;
    entryExists(job.target, &copied);
    progress_.fileDone(job.source + " -> " + job.target + " (" + humanSize(copied.size) +
                       (options_.verify ? ", verified)" : ")"));
    return true;
}

int runCp(const Args &args) {
    CopyOptions options;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    CommandSpec spec{"cp",
                     kCpHelp,
                     {{'r', "recursive", &options.recursive},
                      {0, "av", &options.audioVideo},
                      {'f', "force", &options.force},
                      {0, "verify", &options.verify}},
                     2,
                     "needs a SOURCE and a DEST"};
    if (!parseCommand(spec, args, parsed, exitCode)) return exitCode;

    std::vector<std::string> sources(parsed.operands.begin(), parsed.operands.end() - 1);
    CopyPlan plan;
    std::string usageError;
    if (!planCopy(sources, parsed.operands.back(), options.recursive, plan, usageError))
        return reportUsage("cp", usageError);

    uint64_t files = 0, work = 0;
    for (const CopyJob &job : plan.jobs)
        if (!job.directory) {
            ++files;
            work += job.size * (options.verify ? 2 : 1);
        }
    Progress progress(stdoutIsTerminal());
    progress.begin(files, work);
    Copier copier(options, progress);
    std::vector<bool> done(plan.jobs.size(), false);
    bool allDone = plan.complete;
    std::signal(SIGINT, onInterrupt);
    for (size_t i = 0; i < plan.jobs.size() && !interrupted; ++i) {
        const CopyJob &job = plan.jobs[i];
        if (job.parent >= 0 && !done[size_t(job.parent)]) {
            allDone = false;  // its directory could not be made, which was reported
            continue;
        }
        done[i] = job.directory ? copier.makeDirectory(job) : copier.copyFile(job);
        allDone = allDone && done[i];
    }
    std::signal(SIGINT, SIG_DFL);
    progress.finish();
    return allDone && !interrupted ? kSuccess : kFailed;
}

}  // namespace qvcli
