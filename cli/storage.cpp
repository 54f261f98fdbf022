#include "storage.h"

#include <algorithm>
#include <cstring>

#include "paths.h"
#include "qzhdc.h"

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

bool search(const std::string &pattern, std::vector<Entry> &entries) {
    entries.clear();
    if (isNvrPath(pattern)) {
        NvrFindEntry record{};
        Search s(pattern, &record);
        if (!s.found()) return false;
        do keep(entries, fromNvr(record));
        while (s.next(&record));
    } else {
        QuelvarFindData record{};
        Search s(pattern, &record);
        if (!s.found()) return false;
        do keep(entries, fromLocal(record));
        while (s.next(&record));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return true;
}

bool lookup(const std::string &path, Entry &entry) {
    if (isRoot(path)) {
        entry = Entry();
        entry.name = path;
        entry.kind = EntryKind::Directory;
        return true;
    }
    if (isNvrPath(path)) {
        // The disk-client lists a directory named without a wildcard, so the entry itself is
        // found among its parent's entries.
        std::vector<Entry> siblings;
        if (!search(listPattern(parentOf(path)), siblings)) return false;
        std::string name = baseName(path);
        for (const Entry &e : siblings)
            if (e.name == name) {
                entry = e;
                return true;
            }
        return false;
    }
    QuelvarFindData record{};
    Search s(path, &record);  // a pattern without a wildcard finds the named entry itself
    if (!s.found()) return false;
    entry = fromLocal(record);
    return true;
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

void OpenFile::close() {
    if (handle_) Quelvar_CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace qvcli
