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

// Every entry a search pattern matches, "." and ".." left out, sorted by name. False when the
// search gave no handle: nothing matches, the directory is empty or missing, or the call failed.
bool search(const std::string &pattern, std::vector<Entry> &entries);

// The entry a path (in the module's form, without wildcards) names. False when there is none.
bool lookup(const std::string &path, Entry &entry);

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
    void close();

private:
    explicit OpenFile(IOHandle *handle) : handle_(handle) {}
    IOHandle *handle_ = nullptr;
};

}  // namespace qvcli
