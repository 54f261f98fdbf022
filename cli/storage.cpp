#include "storage.h"

#include <algorithm>
#include <cstring>

#include "far_seek.h"
#include "paths.h"
#include "qzhdc.h"
#include "system.h"

namespace qvcli {

bool Entry::listable() const {
    return kind == EntryKind::Directory || kind == EntryKind::Disk || kind == EntryKind::Volume;
}

const char *kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::File: return "file";
    case EntryKind::Directory: return "dir";
    case EntryKind::Link: return "link";
    case EntryKind::Disk: return "disk";
    case EntryKind::Volume: return "volume";
    case EntryKind::Other: break;
    }
    return "other";
}

// Windows file times count 100-ns intervals from 1601; Unix times seconds from 1970.
static const uint64_t kFileTimeTicksPerSecond = 10000000ull;
static const uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

static Entry fromLocal(const QuelvarFindData &data) {
    Entry e;
    e.name.assign(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
    e.kind = (data.dwFileAttributes & QUELVAR_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory : EntryKind::File;
    e.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    e.readOnly = (data.dwFileAttributes & QUELVAR_ATTRIBUTE_READONLY) != 0;
    uint64_t ticks = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    if (ticks >= kFileTimeOfUnixEpoch) {
        e.modified = int64_t((ticks - kFileTimeOfUnixEpoch) / kFileTimeTicksPerSecond);
        e.hasTime = true;
    }
    return e;
}

static EntryKind nvrKind(uint16_t kind) {
    switch (kind) {
    case QZHDC_ENTRY_FILE: return EntryKind::File;
    case QZHDC_ENTRY_DIRECTORY: return EntryKind::Directory;
    case QZHDC_ENTRY_SYMLINK: return EntryKind::Link;
    case QZHDC_ENTRY_DISK: return EntryKind::Disk;
    case QZHDC_ENTRY_VOLUME: return EntryKind::Volume;
    default: return EntryKind::Other;
    }
}

static Entry fromNvr(const NvrFindEntry &record) {
    NvrEntryInfo info;
    std::memcpy(&info, record.data, sizeof info);
    Entry e;
    e.name.assign(info.name, strnlen(info.name, sizeof info.name));
    e.kind = nvrKind(info.kind);
    e.size = (uint64_t(info.sizeHigh) << 32) | info.sizeLow;
    e.permissions = info.permissions;
    e.modified = info.mtime;
    e.hasTime = e.kind != EntryKind::Disk && e.kind != EntryKind::Volume;
    return e;
}

// One search handle of the module, closed when the object goes.
class Search {
public:
    Search(const std::string &pattern, void *record) : handle_(Quelvar_FindFirst(pattern.c_str(), record)) {}
    ~Search() {
        if (handle_) Quelvar_CloseHandle(handle_);
    }
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;
    bool found() const { return handle_ != nullptr; }
    bool next(void *record) { return Quelvar_FindNext(handle_, record) == 0; }

private:
    IOHandle *handle_;
};

static void keep(std::vector<Entry> &entries, Entry e) {
    if (e.name != "." && e.name != "..") entries.push_back(std::move(e));
}

static void sortByName(std::vector<Entry> &entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
}

// Every entry of one search, unsorted; false when it gave no handle. leftOut: why the disk-client
// left entries out of a listing it gave (a damaged block or inode), "" when it left none.
static bool collect(const std::string &pattern, std::vector<Entry> &entries, std::string *leftOut = nullptr) {
    entries.clear();
    if (leftOut) leftOut->clear();
    if (isNvrPath(pattern)) {
        NvrFindEntry record{};
        Search s(pattern, &record);
        if (!s.found()) return false;
        if (leftOut) *leftOut = diskClientErrorText();  // kept by the library after a search it gave
        do keep(entries, fromNvr(record));
        while (s.next(&record));
        return true;
    }
    QuelvarFindData record{};
    clearSystemError();
    Search s(pattern, &record);
    if (!s.found()) return false;
    do keep(entries, fromLocal(record));
    while (s.next(&record));
    return true;
}

std::string failureReason(const std::string &path, const std::string &fallback) {
    std::string reason = isNvrPath(path) ? diskClientErrorText() : systemErrorText();
    return reason.empty() ? fallback : reason;
}

// The reference disk-client's reason when a search met nothing to give (an empty folder, a
// pattern without matches), rather than a failure. A library without reasons gives "".
static bool nothingToList(const std::string &reason) {
    return reason.empty() || reason.rfind("nothing matches", 0) == 0;
}

static bool noneListed(const std::string &pattern, std::string &why) {
    if (isNvrPath(pattern)) {
        std::string reason = diskClientErrorText();
        why = nothingToList(reason) ? "nothing matches" : reason;
    } else {
        why = searchFoundNothing() ? "nothing matches" : systemErrorText();
    }
    return false;
}

bool search(const std::string &pattern, std::vector<Entry> &entries, std::string &why) {
    if (!collect(pattern, entries, &why)) return noneListed(pattern, why);
    sortByName(entries);
    if (!entries.empty()) return true;
    why = "nothing matches";
    return false;
}

bool listDirectory(const std::string &dir, std::vector<Entry> &entries, std::string &why) {
    if (search(listPattern(dir), entries, why)) return true;
    entries.clear();
    if (why != "nothing matches") return false;
    why.clear();
    return true;
}

static Entry rootEntry(const std::string &path) {
    Entry e;
    e.name = path;
    e.kind = EntryKind::Directory;
    return e;
}

// The entry named name among the entries of folder that a pattern matching it gives: the
// name with its last character made a wildcard, so that the disk-client reads the inodes of
// few siblings only. "not found" when the folder holds no such name.
static bool findInFolder(const std::string &folder, const std::string &name, Entry &entry, std::string &why) {
    std::vector<Entry> siblings;
    std::string pattern = name;
    pattern.back() = '?';
    if (!search(join(folder, pattern), siblings, why)) {
        if (why == "nothing matches") why = "not found";
        return false;
    }
    for (Entry &e : siblings)
        if (e.name == name) {
            entry = std::move(e);
            return true;
        }
    why = "not found";
    return false;
}

// A path inside a volume. The disk-client answers a search of a file's exact path with that one
// entry (found through the folder's index, whatever the folder's size), and a search of a
// directory's path with its entries.
static bool resolveInVolume(const std::string &path, Resolved &r, std::string &why) {
    std::string name = baseName(path);
    std::vector<Entry> found;
    if (collect(path, found, &r.leftOut)) {
        bool maybeSelf = found.size() == 1 && found[0].name == name && found[0].kind != EntryKind::Directory;
        std::vector<Entry> inside;
        // A directory whose one entry bears its own name lists that entry under "path/" too; a
        // file does not list at all with a trailing slash. Should it list, the parent's entry
        // tells (a rare case with the reference library).
        Entry own;
        std::string ignored;
        if (maybeSelf && (!collect(path + "/", inside) ||
                          (findInFolder(parentOf(path), name, own, ignored) && own.kind != EntryKind::Directory))) {
            r.entry = std::move(found[0]);
            r.listed = false;
            return true;
        }
        r.entry = Entry();
        r.entry.name = name;
        r.entry.kind = EntryKind::Directory;
        r.listed = true;
        r.children = std::move(found);
        sortByName(r.children);
        return true;
    }
    std::string reason = diskClientErrorText();
    // Nothing listed: an empty directory, a name that is not there, or a failure.
    Entry e;
    if (!findInFolder(parentOf(path), name, e, why)) return false;
    if (e.kind == EntryKind::Directory && !nothingToList(reason)) {
        why = reason;
        return false;
    }
    r.listed = e.kind == EntryKind::Directory;
    r.entry = std::move(e);
    return true;
}

bool resolve(const std::string &path, Resolved &r, std::string &why) {
    r = Resolved();
    if (isRoot(path)) {
        r.entry = rootEntry(path);
        return true;
    }
    if (isNvrPath(path)) {
        if (nvrDepth(path) > 2) return resolveInVolume(path, r, why);
        // Disks and volumes: their parent's listing is short.
        return findInFolder(parentOf(path), baseName(path), r.entry, why);
    }
    QuelvarFindData record{};
    Search s(path, &record);  // a local pattern without a wildcard finds the named entry itself
    if (!s.found()) {
        why = "not found";
        return false;
    }
    r.entry = fromLocal(record);
    return true;
}

bool lookup(const std::string &path, Entry &entry, std::string &why) {
    Resolved r;
    if (!resolve(path, r, why)) return false;
    entry = std::move(r.entry);
    return true;
}

bool exists(const std::string &path, Entry *entry) {
    Entry e;
    std::string why;
    bool found = lookup(path, e, why);
    if (entry) *entry = std::move(e);
    return found;
}

bool fillTime(const std::string &path, Entry &entry, std::string &why) {
    if (!isNvrPath(path) || entry.hasTime || nvrDepth(path) <= 2) return true;
    return findInFolder(parentOf(path), baseName(path), entry, why);
}

bool lookupWithTime(const std::string &path, Entry &entry, std::string &why) {
    return lookup(path, entry, why) && fillTime(path, entry, why);
}

OpenFile::~OpenFile() { close(); }

OpenFile::OpenFile(OpenFile &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

OpenFile OpenFile::forReading(const std::string &path, bool audioVideo) {
    uint32_t mode = QUELVAR_ACCESS_READ | QUELVAR_NO_INHERIT;
    if (isNvrPath(path)) mode = audioVideo ? QUELVAR_NVR_AV : QUELVAR_NVR_PLAIN;
    return OpenFile(Quelvar_OpenFile(path.c_str(), uint32_t(path.size()), mode));
}

OpenFile OpenFile::forWriting(const std::string &path) {
    uint32_t mode = QUELVAR_ACCESS_WRITE | QUELVAR_CREATE | QUELVAR_NO_INHERIT;
    return OpenFile(Quelvar_OpenFile(path.c_str(), uint32_t(path.size()), mode));
}

bool OpenFile::writeAll(const void *buffer, uint32_t size) {
    const char *at = static_cast<const char *>(buffer);
    while (size > 0) {
        uint32_t written = Quelvar_WriteFile(handle_, at, size);
        if (written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

bool OpenFile::seekTo(uint64_t position) { return seekFar(handle_, position); }

void OpenFile::close() {
    if (handle_) Quelvar_CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace qvcli
