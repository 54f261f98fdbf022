// The recorder tree that a mount shows: what lies below one NVR path, looked up, listed and read
// through the module's calls, with the answers cached for the life of the mount (recorder disks
// are served read-only) within a bound on memory. A file-system front end (FUSE on Linux) sits on
// it and names entries by their path below the mount's root: "/" is the root, "/ch01/rec.264" a
// file in its folder ch01. Every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mount_cache.h"
#include "mount_file.h"
#include "storage.h"

namespace qvcli {

enum class TreeStatus {
    Ok,
    NotFound,
    NotDirectory,  // a level of the path is a file
    IsDirectory,   // a directory was opened as a file
    NotFile,       // a link or another kind of entry, which the module does not open
    Failed,        // the recorder did not answer: reported on standard error
};

// A directory's entries, sorted by name.
struct Listing {
    std::vector<Entry> entries;
    const Entry *find(const std::string &name) const;
};

// The room the mounted volume, disk or recorder has: its size from the volume or disk record.
struct TreeSpace {
    uint64_t bytes = 0;
};

class MountTree {
public:
    // source: the NVR path in the module's form; audioVideo opens files as recordings.
    MountTree(std::string source, bool audioVideo, size_t cacheBytes);

    // Checks that the source can be mounted: a directory, volume or disk that the recorder
    // answers for, or its root. why tells a failure in a few words.
    TreeStatus start(std::string &why);

    TreeStatus stat(const std::string &path, Entry &entry);
    TreeStatus list(const std::string &path, std::shared_ptr<const Listing> &listing);
    TreeStatus open(const std::string &path, std::unique_ptr<MountedFile> &file);
    // Tells the standard error that a read of the open file at path failed at offset.
    void reportReadFailure(const std::string &path, uint64_t offset) const;

    const TreeSpace &space() const { return space_; }
    // Entries that carry no time (the disks, the volumes, the root) show the time of the mount.
    int64_t mountTime() const { return mountTime_; }

private:
    struct Lookup {
        bool found = false;
        Entry entry;
    };

    std::string modulePathOf(const std::string &path) const;
    TreeStatus statModule(const std::string &path, Entry &entry);
    TreeStatus lookupIn(const std::string &dir, const Entry &dirEntry, const std::string &name, Entry &entry);
    TreeStatus listModule(const std::string &dir, std::shared_ptr<const Listing> &listing);
    TreeStatus absent(const std::string &path);
    bool recorderAnswers(const std::string &path, uint64_t *bytes, std::string &why);
    void keepListing(const std::string &dir, std::vector<Entry> entries, std::shared_ptr<const Listing> *kept);
    void keepLookup(const std::string &path, const Entry *entry);
    void report(const std::string &path, const std::string &what, const std::string &reason) const;

    const std::string source_;
    const bool audioVideo_;
    const int64_t mountTime_;
    Entry root_;
    TreeSpace space_;
    std::mutex mutex_;  // guards the caches
    BoundedCache<Listing> listings_;
    BoundedCache<Lookup> lookups_;
};

}  // namespace qvcli
