// cp: copies files and trees from the recorder or local storage to local storage.
//
// A file is written under a temporary name beside its target and takes the target's name only
// when it is complete (and, with --verify, read back equal to its source), so a failed copy never
// leaves a partial file under the target's name. An existing target is replaced only with
// --force (or -u when it differs), and then only once the new copy is in place.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "copy_plan.h"
#include "paths.h"
#include "progress.h"
#include "quelvar.h"
#include "read_file.h"
#include "report.h"
#include "sha256.h"
#include "storage.h"
#include "system.h"

namespace qvcli {

static const char kCpHelp[] =
    "usage: quelvar cp [OPTIONS] SOURCE DEST\n"
    "       quelvar cp [OPTIONS] SOURCE... DIR\n"
    "Copy files, from the recorder or local storage, to local storage. A SOURCE whose last level\n"
    "holds '*' or '?' copies every entry it matches. DEST is made when it ends with a separator.\n"
    "Each copy keeps its source's modification time.\n"
    "  -r, --recursive    copy directories with everything in them (links are not followed)\n"
    "  --av               open recorder files as audio-video recordings\n"
    "  -f, --force        replace existing files (the old file stays until the new one is complete)\n"
    "  -n, --no-clobber   skip files that exist already\n"
    "  -u, --update       skip files that exist with the same size and time; replace the others\n"
    "  --verify           read source and copy back and compare them before the copy takes its name\n"
    "  --sha256           write the SHA-256 of every file into SHA256SUMS in the destination\n"
    "                     (check it there with: sha256sum -c SHA256SUMS)\n"
    "  --keep-going       copy what can be read of a damaged file, zeros in place of the rest,\n"
    "                     and list the stretches that could not be read\n"
    "  --since TIME       only files modified at TIME or later (2024-05-01, 2024-05-01T08:00)\n"
    "  --until TIME       only files modified before TIME\n"
    "  --utc              read TIME in UTC rather than the local zone\n"
    "  -p, --preserve     keep the source's modification time (the default)\n"
    "  --no-preserve      give copies the time of the copy instead of the source's\n"
    "On a terminal a progress bar shows each file and the whole copy; otherwise one line is\n"
    "printed per file. A last line counts the files copied, skipped and failed.\n";

// The size of one read, and so the distance between two looks at interruption. It is a whole
// number of blocks (256), so a full read splits evenly into the blocks that may become holes.
static const uint32_t kChunk = 1u << 20;
static const uint32_t kBlock = 4096;  // zeros in whole blocks of this size become holes
static const char kManifest[] = "SHA256SUMS";
// freeName puts the process id right after this prefix, and removeStaleTemporaries reads it back
// from there, so the two must change together.
static const char kTemporaryPrefix[] = ".quelvar-";

// Ctrl-C, SIGTERM and SIGHUP end the copy between two chunks, so that the temporary file is
// removed as for any other failure.
static volatile std::sig_atomic_t interruption = 0;
// Zero means "not interrupted", so a signal number of 0 is stored as SIGINT. The handler does
// nothing but set the flag; the copying loops look at it, and runCp turns it into the exit code.
static void onSignal(int signal) { interruption = signal == 0 ? SIGINT : signal; }

struct CopyOptions {
    bool recursive = false, audioVideo = false, force = false, verify = false, noClobber = false, update = false;
    bool sha256 = false, keepGoing = false, utc = false, noPreserve = false;
    bool preserveGiven = false;  // -p: the default, taken for those used to cp -p
    std::string since, until;
};

// Failed also covers a copy that was put in place with zeros where its source could not be read.
enum class Outcome { Copied, Skipped, Failed };

struct Stretch {
    uint64_t from, to;  // bytes [from, to) could not be read
};

// Copies one file at a time and keeps what outlives a single file: the folders already swept, and
// the digests and skipped targets that writeManifest needs at the end. The steps share buffer_, so
// none may expect its contents to survive a call to another. transfer leaves its digest in
// digest_, and copyFile files it under the target once the copy is in place.
class Copier {
public:
    Copier(const CopyOptions &options, Progress &progress) : options_(options), progress_(progress), buffer_(kChunk) {}

    bool makeDirectory(const CopyJob &job);
    Outcome copyFile(const CopyJob &job);
    void setDirectoryTimes(const std::vector<CopyJob> &jobs, const std::vector<bool> &done);
    bool writeManifest(const std::string &destFolder);

private:
    // Takes the progress bar away before the message is printed. The answer is false, so a step
    // can report and give up in one return statement.
    bool fail(const std::string &path, const std::string &what) {
        progress_.clear();
        return reportFailure("cp", path, what);
    }
    std::string freeName(const std::string &folder, const char *suffix) const;
    void removeStaleTemporaries(const std::string &folder);
    bool transfer(const CopyJob &job, const std::string &temporary, std::vector<Stretch> &damage);
    bool readDamaged(OpenFile &source, uint64_t offset, uint64_t end, std::vector<Stretch> &damage,
                     const std::function<bool(const char *, uint32_t)> &sink);
    bool verify(const CopyJob &job, const std::string &temporary);
    bool putInPlace(const CopyJob &job, const std::string &temporary, bool replace);
    bool copyToPlace(const CopyJob &job, std::string &temporary, bool replace, std::vector<Stretch> &damage);
    bool skipExisting(const CopyJob &job, const Entry &existing, std::string &why) const;
    void recordDigest(const std::string &target, const std::string &digest) { digests_[target] = digest; }

    CopyOptions options_;
    Progress &progress_;
    std::vector<char> buffer_, second_;
    // Folders that removeStaleTemporaries has been through in this run.
    std::set<std::string> cleaned_;
    std::map<std::string, std::string> digests_;  // target -> SHA-256, of this run's files
    std::vector<std::string> keptFiles_;          // targets skipped as they were, for the manifest
    std::string digest_;                          // of the file being copied
};

// A directory that exists already counts as made, so a tree can be copied into one that is partly
// there. Anything else under that name is a failure.
bool Copier::makeDirectory(const CopyJob &job) {
    Entry e;
    if (exists(job.target, &e)) return e.listable() ? true : fail(job.target, "exists and is not a directory");
    clearSystemError();
    if (Quelvar_CreateDirectory(directoryChainForm(job.target).c_str()) != 0)
        return fail(job.target, "cannot create the directory: " + failureReason(job.target, "refused"));
    // A zero result from the call is not enough: the files that follow need a directory at this
    // path, so it is looked up again.
    if (!exists(job.target, &e) || !e.listable()) return fail(job.target, "cannot create the directory");
    return true;
}

// A short name in folder that nothing holds yet, whatever the length of the target's name.
std::string Copier::freeName(const std::string &folder, const char *suffix) const {
    // For process 4711 and ".tmp" the names tried are ".quelvar-4711.tmp", then
    // ".quelvar-4711-1.tmp", ".quelvar-4711-2.tmp" and so on.
    std::string stem = join(folder, kTemporaryPrefix + std::to_string(processId()));
    std::string name = stem + suffix;
    for (int n = 1; exists(name); ++n) name = stem + "-" + std::to_string(n) + suffix;
    return name;
}

// Temporary files of earlier runs that ended without their clean-up (killed, a power cut): a
// ".quelvar-PID[-N].tmp" whose process is gone. Replaced files set aside (".old") are left: one
// may be the only copy.
void Copier::removeStaleTemporaries(const std::string &folder) {
    // insert answers false in second for a folder that is in the set already, so each folder is
    // searched once per run, however many files go into it.
    if (!cleaned_.insert(folder).second) return;
    std::vector<Entry> found;
    std::string why;
    if (!search(join(folder, std::string(kTemporaryPrefix) + "*.tmp"), found, why)) return;
    for (const Entry &e : found) {
        // strtoul stops at the first character that is no digit: ".quelvar-4711-2.tmp" gives 4711.
        // A name without a number there gives 0 and is left alone, as are this process's own files
        // and those of one still running.
        unsigned long id = std::strtoul(e.name.c_str() + std::strlen(kTemporaryPrefix), nullptr, 10);
        if (e.kind == EntryKind::File && id != 0 && id != processId() && !processRunning(id))
            Quelvar_Remove(join(folder, e.name).c_str());
    }
}

// Only a full block can count as zeros. Of 5000 zero bytes in one piece the first 4096 become a
// hole and the last 904 are written as data.
static bool allZero(const char *data, uint32_t size) {
    static const char zeros[kBlock] = {0};
    return size == kBlock && std::memcmp(data, zeros, kBlock) == 0;
}

// Reads [offset, end) of a source whose read failed at offset in blocks, each on its own:
// what reads goes to sink, what does not is damage (zeros in the copy).
bool Copier::readDamaged(OpenFile &source, uint64_t offset, uint64_t end, std::vector<Stretch> &damage,
                         const std::function<bool(const char *, uint32_t)> &sink) {
    static const char zeros[kBlock] = {0};
    // offset is this function's own copy: the sink moves the caller's offset on by each piece
    // while at steps through the blocks here.
    for (uint64_t at = offset; at < end; at += kBlock) {
        uint32_t piece = uint32_t(std::min<uint64_t>(kBlock, end - at));
        // Every block gets its own seek, so one that fails does not decide where the next is read.
        // A failed seek counts as nothing read.
        uint32_t n = source.seekTo(at) ? source.read(buffer_.data(), piece) : 0;
        // A block that comes back short is lost as a whole: zeros go out for all of it, so the
        // copy keeps its length and later bytes keep their places.
        if (n < piece) {
            // Neighbouring blocks join into one stretch: failures at 8192 and 12288 are kept as
            // [8192, 16384).
            if (!damage.empty() && damage.back().to == at) damage.back().to = at + piece;
            else damage.push_back({at, at + piece});
            if (!sink(zeros, piece)) return false;
        } else if (!sink(buffer_.data(), n)) {
            return false;
        }
    }
    // Leaves the source at end, where transfer goes on with whole chunks.
    return source.seekTo(end) || end == 0;
}

// Copies the source into the temporary file, sets the file's time and leaves the digest in
// digest_. True with entries in damage means a complete file with zeros in those stretches. On
// false the temporary file may exist, and copyFile removes it.
bool Copier::transfer(const CopyJob &job, const std::string &temporary, std::vector<Stretch> &damage) {
    OpenFile source = OpenFile::forReading(job.source, options_.audioVideo);
    if (!source.isOpen()) return fail(job.source, "cannot open: " + failureReason(job.source, "refused"));
    uint64_t length = 0;
    std::string why;
    if (!checkedLength(source, job.size, length, why)) return fail(job.source, why);
    // Errors left by earlier calls are cleared, so that the reason given below belongs to this
    // step. The same is done before the other steps that report one.
    clearSystemError();
    OpenFile copy = OpenFile::forWriting(temporary);
    if (!copy.isOpen()) return fail(job.target, "cannot create: " + failureReason(temporary, "refused"));
    Sha256 hash;
    if (options_.sha256 && !hash.ok()) return fail(job.target, "the platform cannot compute SHA-256");

    uint64_t offset = 0, written = 0;  // bytes read, and where the copy's writes have got to
    bool writeFailed = false;
    // Whole blocks of zeros are skipped with a seek, so that the copy keeps the source's holes.
    auto sink = [&](const char *data, uint32_t n) {
        // The digest takes in every byte, including the zero blocks that are never written, so it
        // matches what a reader of the finished copy sees.
        if (options_.sha256) hash.update(data, n);
        for (uint32_t at = 0; at < n;) {
            uint32_t piece = std::min(kBlock, n - at);
            if (!allZero(data + at, piece)) {
                uint32_t run = piece;
                // Adjacent blocks that hold data are gathered into one write. With data, zeros,
                // data in 12288 bytes there are two writes, at 0 and at 8192.
                while (at + run < n && !allZero(data + at + run, std::min(kBlock, n - at - run)))
                    run += std::min(kBlock, n - at - run);
                clearSystemError();
                // written lags behind when a hole lies in between, and only then is a seek needed.
                // In that example it is 4096 when the write at 8192 is due.
                if ((written != offset + at && !copy.seekTo(offset + at)) || !copy.writeAll(data + at, run)) {
                    writeFailed = true;
                    return false;
                }
                written = offset + at + run;
                piece = run;
            }
            at += piece;
        }
        offset += n;
        progress_.advance(n);
        return true;
    };
    for (;;) {
        if (interruption) return fail(job.target, "interrupted");
        clearSystemError();
        // Zero bytes can mean the end or a failed read. The length taken at the start tells them
        // apart: a zero before that point is a failure.
        uint32_t n = source.read(buffer_.data(), kChunk);
        if (n > 0) {
            if (!sink(buffer_.data(), n)) break;
            continue;
        }
        if (offset >= length) break;
        if (!options_.keepGoing) {
            std::string reason = failureReason(job.source, "");
            return fail(job.source, readFailedText(offset, length) + (reason.empty() ? "" : ": " + reason));
        }
        // The retry in blocks reaches to the next chunk boundary or the end of the file. A failure
        // at byte 1500000 is retried up to 2097152, or up to 1800000 if the file ends there.
        uint64_t end = std::min<uint64_t>(length, (offset / kChunk + 1) * kChunk);
        // readDamaged also answers false when the sink could not write. That case is left to the
        // report after the loop, which names the target instead of the source.
        if (!readDamaged(source, offset, end, damage, sink) && !writeFailed)
            return fail(job.source, "cannot seek past a damaged stretch at byte " + std::to_string(offset));
        if (writeFailed) break;
    }
    if (writeFailed) return fail(job.target, "cannot write: " + failureReason(temporary, "refused"));
    // A hole at the end still counts in the length: its last byte is written.
    clearSystemError();
    // For 8192 bytes of zeros written is still 0 here and offset is 8192: the seek goes to 8191
    // and one byte is written there.
    if (written < offset && (!copy.seekTo(offset - 1) || !copy.writeAll("", 1)))
        return fail(job.target, "cannot write: " + failureReason(temporary, "refused"));
    // Closed before the time is set, so that no later write to the file can change it again. The
    // rename to the target's name then leaves that time as it is.
    copy.close();
    if (options_.sha256) digest_ = hash.hexDigest();
    if (!options_.noPreserve && job.hasTime && !setModificationTime(temporary, job.modified))
        return fail(job.target, "cannot set its modification time: " + systemErrorText());
    return true;
}

// Opens both files afresh and compares them chunk by chunk, the source in buffer_ and the copy in
// second_. It reads the source a second time rather than relying on what transfer had in memory.
bool Copier::verify(const CopyJob &job, const std::string &temporary) {
    OpenFile source = OpenFile::forReading(job.source, options_.audioVideo);
    if (!source.isOpen()) return fail(job.source, "cannot open to verify: " + failureReason(job.source, "refused"));
    OpenFile copy = OpenFile::forReading(temporary, false);
    if (!copy.isOpen()) return fail(job.target, "cannot open the copy to verify: " + failureReason(temporary, ""));
    second_.resize(kChunk);
    uint64_t offset = 0;
    for (;;) {
        if (interruption) return fail(job.target, "interrupted");
        uint32_t n = source.read(buffer_.data(), kChunk);
        uint32_t m = 0;
        while (m < n) {  // the copy is read to the same count, however the platform splits it
            uint32_t got = copy.read(second_.data() + m, n - m);
            if (got == 0) break;
            m += got;
        }
        // The bytes both sides have are compared before the lengths, so a difference is reported
        // with its position even when the copy is also short.
        for (uint32_t i = 0; i < m; ++i)
            if (buffer_[i] != second_[i])
                return fail(job.target, "verify failed: the copy differs from the source at byte " +
                                            std::to_string(offset + i));
        if (m != n) return fail(job.target, "verify failed: the copy is shorter than the source");
        if (n == 0) break;
        offset += n;
        progress_.advance(n);
    }
    // The loop ends when the source gives no more bytes, which a failed read does too. A byte left
    // over in the copy shows that the source stopped early.
    if (copy.read(second_.data(), 1) != 0)
        return fail(job.source, "verify failed: the source reads back shorter than the copy");
    return true;
}

// Gives a finished temporary file the name in job.target, the only field of job it uses;
// writeManifest relies on that. replace says whether something held the name when the caller
// looked.
bool Copier::putInPlace(const CopyJob &job, const std::string &temporary, bool replace) {
    clearSystemError();
    if (!replace) {
        if (Quelvar_Rename(temporary.c_str(), job.target.c_str()) != 0)
            return fail(job.target, "cannot give the copy its name: " + failureReason(job.target, "refused"));
        return true;
    }
    // Renames never replace: the old file steps aside, the copy takes its name, then the old goes.
    std::string old = freeName(parentOf(job.target), ".old");
    if (Quelvar_Rename(job.target.c_str(), old.c_str()) != 0)
        return fail(job.target, "cannot replace: " + failureReason(job.target, "refused"));
    if (Quelvar_Rename(temporary.c_str(), job.target.c_str()) != 0) {
        // The reason is taken before the old file is renamed back, since that call may change the
        // system's last error.
        std::string reason = failureReason(job.target, "refused");
        Quelvar_Rename(old.c_str(), job.target.c_str());
        return fail(job.target, "cannot give the copy its name: " + reason);
    }
    // The new copy has its name by now. If the old file cannot be removed it stays beside it under
    // its ".old" name, and the file counts as failed.
    if (Quelvar_Remove(old.c_str()) != 0)
        return fail(old, "cannot remove the replaced file: " + failureReason(old, "refused"));
    return true;
}

bool Copier::skipExisting(const CopyJob &job, const Entry &existing, std::string &why) const {
    if (options_.noClobber) {
        why = "exists already";
        return true;
    }
    // A source without a known time is judged by its size alone.
    if (options_.update && existing.size == job.size && (!job.hasTime || existing.modified == job.modified)) {
        why = "exists with the same size and time";
        return true;
    }
    return false;
}

// temporary is set before the first step that can fail, so the caller knows which file to remove.
// It lies in the target's own folder, which keeps the final rename within one directory.
bool Copier::copyToPlace(const CopyJob &job, std::string &temporary, bool replace, std::vector<Stretch> &damage) {
    temporary = freeName(parentOf(job.target), ".tmp");
    if (!transfer(job, temporary, damage)) return false;
    // A copy with damage is not verified: the source would fail again at the same stretches, and
    // the zeros there are known to stand for unread bytes.
    if (options_.verify && damage.empty()) {
        progress_.startPhase(baseName(job.target) + " (verify)", job.size);
        if (!verify(job, temporary)) return false;
    }
    return putInPlace(job, temporary, replace);
}

// Settles everything that can refuse or skip the file before the first byte is written. Each way
// out tells progress_ once how the file ended: failed, skipped or done.
Outcome Copier::copyFile(const CopyJob &job) {
    progress_.startFile(baseName(job.target), job.size);
    if (job.source == job.target) {
        fail(job.target, "source and destination are the same file");
        progress_.fileFailed();
        return Outcome::Failed;
    }
    Entry existing;
    bool replace = exists(job.target, &existing);
    std::string why;
    if (replace && existing.listable()) {
        fail(job.target, "is a directory");
        progress_.fileFailed();
        return Outcome::Failed;
    }
    // Comes before the check for --force: an unchanged file under -u is skipped even when --force
    // is given, and one that differs goes on to be replaced.
    if (replace && skipExisting(job, existing, why)) {
        progress_.fileSkipped(job.source + " -> " + job.target + " (skipped: " + why + ")");
        // Its digest is not known yet; writeManifest reads the file later if the manifest has no
        // line for it.
        if (options_.sha256) keptFiles_.push_back(job.target);
        return Outcome::Skipped;
    }
    if (replace && !options_.force && !options_.update) {
        fail(job.target, "exists already (use --force to replace it)");
        progress_.fileFailed();
        return Outcome::Failed;
    }
    removeStaleTemporaries(parentOf(job.target));
    std::string temporary;
    std::vector<Stretch> damage;
    digest_.clear();
    if (!copyToPlace(job, temporary, replace, damage)) {
        // The file may be missing, either because transfer failed before creating it or because
        // putInPlace had already renamed it.
        if (!temporary.empty() && exists(temporary)) Quelvar_Remove(temporary.c_str());
        progress_.fileFailed();
        return Outcome::Failed;
    }
    // A damaged file's digest would be its copy's, not the recording's: it stays out.
    if (options_.sha256 && damage.empty()) recordDigest(job.target, digest_);
    uint64_t lost = 0;
    for (const Stretch &s : damage) lost += s.to - s.from;
    std::string notes = humanSize(job.size);
    if (!damage.empty()) notes += ", " + humanSize(lost) + " unreadable: zeros in their place";
    else if (options_.verify) notes += ", verified";
    progress_.fileDone(job.source + " -> " + job.target + " (" + notes + ")");
    // Stretches are half-open, the message is not: [4096, 8192) is printed as bytes 4096 to 8191.
    for (const Stretch &s : damage)
        reportFailure("cp", job.source,
                      "could not read bytes " + std::to_string(s.from) + " to " + std::to_string(s.to - 1) +
                          " (the copy holds zeros there)");
    // The damaged copy stays under the target's name, but counting it as failed makes the exit
    // code show that it is not whole.
    return damage.empty() ? Outcome::Copied : Outcome::Failed;
}

// Must run after the last file is copied, because each new entry changes its folder's time. done
// is also true for directories that existed before, so they take the source's time as well. A time
// that cannot be set is not reported.
void Copier::setDirectoryTimes(const std::vector<CopyJob> &jobs, const std::vector<bool> &done) {
    if (options_.noPreserve) return;
    // The deepest first: setting a folder's time after its last entry is made keeps it.
    for (size_t i = jobs.size(); i-- > 0;)
        if (jobs[i].directory && done[i] && jobs[i].hasTime) setModificationTime(jobs[i].target, jobs[i].modified);
}

// The manifest's name for a target: its path below the destination folder, with '/'.
static std::string manifestName(const std::string &destFolder, const std::string &target) {
    // With "/out" as the destination, "/out/a/b.bin" becomes "a/b.bin". The min keeps substr from
    // throwing when the target is shorter than the prefix.
    std::string name = target.substr(std::min(target.size(), join(destFolder, "").size()));
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// False means that the file could not be opened, as when no manifest has been written yet; an
// empty file gives true and an empty text.
static bool readText(const std::string &path, std::string &text) {
    text.clear();
    OpenFile file = OpenFile::forReading(path, false);
    if (!file.isOpen()) return false;
    std::vector<char> buffer(65536);
    while (uint32_t n = file.read(buffer.data(), uint32_t(buffer.size()))) text.append(buffer.data(), n);
    return true;
}

// Answers an empty string when the file cannot be opened or read to its end, or when hashing is
// not available. The caller lends its buffer.
static std::string digestOfFile(const std::string &path, std::vector<char> &buffer) {
    Sha256 hash;
    OpenFile file = OpenFile::forReading(path, false);
    if (!hash.ok() || !file.isOpen()) return "";
    std::string why;
    if (!readToEnd(file, path, 0, buffer, why, [&](const char *data, uint32_t n) {
            hash.update(data, n);
            return true;
        }))
        return "";
    return hash.hexDigest();
}

// SHA256SUMS in the destination: the lines of an earlier run kept, this run's files put in
// (replacing their old lines), sorted by name; written under a temporary name and renamed.
bool Copier::writeManifest(const std::string &destFolder) {
    // The map keeps one digest per name and supplies the sorted order.
    std::map<std::string, std::string> lines;  // name -> digest
    std::string manifest = join(destFolder, kManifest), text;
    if (readText(manifest, text)) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            // A line is 64 characters of digest, a space, one more character and then the name
            // from position 66, as they are written below. Lines that do not fit are dropped from
            // the new manifest.
            if (line.size() > 66 && line[64] == ' ') lines[line.substr(66)] = line.substr(0, 64);
            start = end + 1;
        }
    }
    for (const std::string &target : keptFiles_) {
        std::string name = manifestName(destFolder, target);
        // A skipped file that is listed already keeps its old line and is not read again.
        if (lines.count(name)) continue;
        std::string digest = digestOfFile(target, buffer_);
        if (digest.empty()) return fail(target, "cannot read it to put its SHA-256 into " + std::string(kManifest));
        lines[name] = digest;
    }
    // Put in last, so that the digest of a file copied now takes the place of the one from an
    // earlier run.
    for (const auto &d : digests_) lines[manifestName(destFolder, d.first)] = d.second;
    if (lines.empty()) return true;
    std::string temporary = freeName(destFolder, ".tmp");
    bool ok = false;
    {
        OpenFile out = OpenFile::forWriting(temporary);
        std::string all;
        for (const auto &l : lines) all += l.second + "  " + l.first + "\n";
        ok = out.isOpen() && out.writeAll(all.data(), uint32_t(all.size()));
    }
    CopyJob job;
    job.target = manifest;
    if (ok && putInPlace(job, temporary, exists(manifest))) return true;
    // putInPlace reports its own failures, so only a failed write still needs a message here.
    if (!ok) fail(manifest, "cannot write: " + failureReason(temporary, "refused"));
    Quelvar_Remove(temporary.c_str());
    return false;
}

// Plans the whole copy first, then runs the jobs in the plan's order, and sets directory times and
// writes the manifest once the files are there. The final counts include what planning already
// skipped or could not read.
int runCp(const Args &args) {
    CopyOptions options;
    ParsedArgs parsed;
    int exitCode = kSuccess;
    CommandSpec spec{"cp",
                     kCpHelp,
                     {{'r', "recursive", &options.recursive},
                      {0, "av", &options.audioVideo},
                      {'f', "force", &options.force},
                      {'n', "no-clobber", &options.noClobber},
                      {'u', "update", &options.update},
                      {0, "verify", &options.verify},
                      {0, "sha256", &options.sha256},
                      {0, "keep-going", &options.keepGoing},
                      {0, "utc", &options.utc},
                      {0, "no-preserve", &options.noPreserve},
                      {'p', "preserve", &options.preserveGiven},
                      {0, "since", nullptr, &options.since},
                      {0, "until", nullptr, &options.until}},
                     2,
                     "needs a SOURCE and a DEST"};
    TimeWindow window;
    // The order matters: options.since and options.until are filled by parseCommand. Whichever of
    // the two fails has set exitCode.
    if (!parseCommand(spec, args, parsed, exitCode) ||
        !parseTimeWindow("cp", options.since, options.until, options.utc, window, exitCode))
        return exitCode;
    if (options.noClobber && (options.force || options.update))
        return reportUsage("cp", "-n does not go with --force or -u");

    // parseCommand has made sure of two operands, so there is a last one to take as DEST and at
    // least one source before it.
    std::vector<std::string> sources(parsed.operands.begin(), parsed.operands.end() - 1);
    CopyPlan plan;
    std::string usageError;
    if (!planCopy(sources, parsed.operands.back(), options.recursive, window, plan, usageError))
        return reportUsage("cp", usageError);

    uint64_t files = 0, work = 0;
    for (const CopyJob &job : plan.jobs)
        if (!job.directory) {
            ++files;
            work += job.size;
        }
    Progress progress(stdoutIsTerminal());
    progress.begin(files, work);
    Copier copier(options, progress);
    // Runs parallel to plan.jobs: done[i] tells whether job i is in place, for its children and
    // for setDirectoryTimes.
    std::vector<bool> done(plan.jobs.size(), false);
    uint64_t copied = 0, skipped = plan.skipped, failed = plan.failures;
    onInterruption(onSignal);
    for (size_t i = 0; i < plan.jobs.size() && !interruption; ++i) {
        const CopyJob &job = plan.jobs[i];
        // A negative parent means that the job depends on no other. A directory below a failed one
        // is passed over uncounted, but its done stays false, so the files under it are each
        // counted as failed in turn.
        if (job.parent >= 0 && !done[size_t(job.parent)]) {
            if (!job.directory) ++failed;  // its directory could not be made, which was reported
            continue;
        }
        if (job.directory) {
            done[i] = copier.makeDirectory(job);
            failed += done[i] ? 0 : 1;
            continue;
        }
        Outcome outcome = copier.copyFile(job);
        done[i] = outcome != Outcome::Failed;
        copied += outcome == Outcome::Copied;
        skipped += outcome == Outcome::Skipped;
        failed += outcome == Outcome::Failed;
    }
    onInterruption(nullptr);
    copier.setDirectoryTimes(plan.jobs, done);
    // An interrupted run leaves the manifest as it was.
    if (options.sha256 && !interruption && !plan.destFolder.empty() && !copier.writeManifest(plan.destFolder))
        ++failed;
    progress.finish(copied, skipped, failed);
    // The shell's convention for a signal: SIGINT, number 2, gives 130.
    if (interruption) return 128 + int(interruption);
    return failed == 0 ? kSuccess : kFailed;
}

}  // namespace qvcli
