// The module's calls as the commands use them: entries of a search, the entry a path names, and
// open files that close themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quelvar.h"

namespace qvcli {

enum class EntryKind { File, Directory, Link, Disk, Volume, Other };

struct Entry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    uint64_t size = 0;
    int64_t modified = 0;      // seconds since 1970-01-01 UTC
    bool hasTime = false;
    uint32_t permissions = 0;  // NVR: the file system's permission bits
    bool readOnly = false;     // local: the read-only attribute
    bool listable() const;     // a directory, a disk or a volume: it has entries of its own
};

const char *kindName(EntryKind kind);

// Every entry a search pattern (with a wildcard in its last level) matches, "." and ".." left
// out, sorted by name. False when none does (why: "nothing matches") or the search failed (why:
// its reason). True with why empty, or, when the disk-client had to leave entries out (a damaged
// block or inode), with why saying so.
bool search(const std::string &pattern, std::vector<Entry> &entries, std::string &why);
// The same without the reason.
inline bool search(const std::string &pattern, std::vector<Entry> &entries) {
    std::string why;
    return search(pattern, entries, why);
}

// What a path (in the module's form, without wildcards) names. A recorder directory found by
// listing it comes with its entries (listed); its own time is then unknown. False when there is
// nothing (why: "not found") or it cannot be read (why: the reason).
struct Resolved {
    Entry entry;
    bool listed = false;
    std::vector<Entry> children;  // sorted by name, when listed
    std::string leftOut;          // why the listing left entries out, "" when it did not
};
bool resolve(const std::string &path, Resolved &resolved, std::string &why);
bool lookup(const std::string &path, Entry &entry, std::string &why);
bool exists(const std::string &path, Entry *entry = nullptr);
// A recorder entry with its own time even when it is a directory (read from its parent's listing).
bool lookupWithTime(const std::string &path, Entry &entry, std::string &why);
bool fillTime(const std::string &path, Entry &entry, std::string &why);  // of an entry lookup found

// The entries of a directory that lookup found, sorted by name. An empty directory answers true
// with none; a listing that fails answers false with its reason; one that left entries out
// answers true with why saying so, as search does.
bool listDirectory(const std::string &dir, std::vector<Entry> &entries, std::string &why);

// The reason a module call on path just failed: the disk-client's for a recorder path, the
// platform's for a local one; fallback when neither gives one.
std::string failureReason(const std::string &path, const std::string &fallback);

// An open file of the module, closed when the object goes.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile();
    OpenFile(OpenFile &&other) noexcept;
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    // An NVR file as a plain file or, with audioVideo, as a recording; a local file for reading.
    static OpenFile forReading(const std::string &path, bool audioVideo);
    // A local file, made or emptied, for writing; not inherited by child processes.
    static OpenFile forWriting(const std::string &path);

    bool isOpen() const { return handle_ != nullptr; }
    int64_t length() const { return Quelvar_GetLength(handle_); }
    uint32_t read(void *buffer, uint32_t size) { return Quelvar_ReadFile(handle_, buffer, size); }
    bool writeAll(const void *buffer, uint32_t size);
    bool seekTo(uint64_t position);  // from the start; a position past the end leaves a hole
    void close();

private:
    explicit OpenFile(IOHandle *handle) : handle_(handle) {}
    IOHandle *handle_ = nullptr;
};

}  // namespace qvcli
