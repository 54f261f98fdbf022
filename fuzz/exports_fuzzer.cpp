// Fuzz target: the disk-client's exports, as a host calls them, on a disk held in memory. The input
// is a script and a disk:
//
//   2 bytes   n, little-endian: the script's length
//   n bytes   the script: remote paths, one a line, then an empty line, then operations
//   the rest  the disk image, served as hd0 (hd1 is configured but missing)
//
// Operations are single letters, some followed by argument bytes:
//   L      search the current path: the first entry, then the whole chain; the names are kept
//   D k    add the path of the current one's kept name number k (mod their count), make it current
//   N      make the next path current
//   O k    open the current path as a file (a recording when k is odd)
//   R k    read k * 997 + 1 bytes from the last file opened
//   S o4 g seek the last file: offset (4 bytes), origin
//   G      its length and position
//   W      write to it (always refused)
//   C      close the last handle opened, then close it again
//   H      the disk calls: the list, an open of each entry, its volumes; by name and by directory
//   X h4   the calls on a forged handle
// Every handle still open at the end is closed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "qzhdc.h"

namespace {

const size_t kMaxNames = 64;
const uint32_t kMaxRead = 256 * 1024;

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The disk lives in a memory file that the library opens by its /proc name; a second configured
// disk, hd1, cannot be opened.
int diskFile() {
    static int fd = [] {
        int made = memfd_create("fuzz-disk", 0);
        std::string name = "/proc/self/fd/" + std::to_string(made);
        setenv("QZDISKCLIENT_DISKS", (name + ":" + name + "/missing").c_str(), 1);
        return made;
    }();
    return fd;
}

void setDisk(const uint8_t *data, size_t size) {
    int fd = diskFile();
    if (ftruncate(fd, 0) != 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) abort();
        done += static_cast<size_t>(wrote);
    }
}

struct Session {
    std::vector<std::string> paths;
    size_t current = 0;
    std::vector<std::string> names;
    std::vector<uint32_t> handles;  // in the order opened
    uint32_t file = 0;              // the last file opened
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMaxRead);

    const char *path() const { return paths[current].c_str(); }
    void keep(uint32_t handle) {
        if (handle) handles.push_back(handle);
    }

    void search() {
        uint32_t h = QZHDC_OpenFindFileByRName(path());
        keep(h);
        NvrFindEntry first;
        if (!h || QZHDC_GetFindFile(h, &first) != 0) return;
        names.clear();
        for (const NvrFindEntry *e = &first; e; e = e->link) {
            NvrEntryInfo info;
            std::memcpy(&info, e->data, sizeof info);
            if (strnlen(info.name, sizeof info.name) == sizeof info.name) abort();  // names are terminated
            if (names.size() < kMaxNames) names.emplace_back(info.name);
        }
    }

    void descend(uint8_t k) {
        if (names.empty()) return;
        std::string child = paths[current];
        if (child.empty() || child.back() != '/') child += '/';
        paths.push_back(child + names[k % names.size()]);
        current = paths.size() - 1;
    }

    void open(uint8_t k) {
        uint32_t h = k & 1 ? QZHDC_OpenAVFileByRName(path()) : QZHDC_OpenFileByRName(path());
        keep(h);
        if (h) file = h;
    }

    void read(uint8_t k) {
        uint32_t size = k * 997u + 1;
        int32_t got = QZHDC_ReadFile(file, buffer.data(), size);
        if (got > static_cast<int32_t>(size)) abort();
    }

    void disks() {
        uint32_t count = 0;
        if (QZHDC_GetHardDiskList(nullptr, &count) != 0) return;
        std::vector<NvrDiskEntry> entries(count ? count : 1);
        if (QZHDC_GetHardDiskList(entries.data(), &count) != 0) return;
        NvrVolumeEntry volumes[QUELVAR_MAX_VOLUMES];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t disk = QZHDC_OpenHardDisk(&entries[i]);
            keep(disk);
            uint32_t written = 0;
            if (disk && QZHDC_GetDriverList(disk, volumes, &written) == 0 && written > QUELVAR_MAX_VOLUMES) abort();
        }
        keep(QZHDC_OpenHardDiskByRName("/hd0"));
        keep(QZHDC_OpenHardDiskByDir(path()));
        uint32_t written = 0;
        if (QZHDC_GetDriverListByRName("/hd0", volumes, &written) == 0 && written > QUELVAR_MAX_VOLUMES) abort();
    }

    void forged(uint32_t h) {
        NvrFindEntry entry;
        NvrVolumeEntry volumes[QUELVAR_MAX_VOLUMES];
        uint32_t count = 0;
        QZHDC_ReadFile(h, buffer.data(), 16);
        QZHDC_GetFileLength(h);
        QZHDC_GetFindFile(h, &entry);
        QZHDC_GetDriverList(h, volumes, &count);
        if (QZHDC_CloseHandle(h) == 0) handles.erase(std::find(handles.begin(), handles.end(), h));  // it was one of ours
    }

    void closeLast() {
        if (handles.empty()) return;
        uint32_t h = handles.back();
        handles.pop_back();
        if (QZHDC_CloseHandle(h) != 0) abort();   // it was live
        if (QZHDC_CloseHandle(h) != 1) abort();   // and is no longer
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t scriptLength = data[0] | static_cast<size_t>(data[1]) << 8;
    if (scriptLength > size - 2) return 0;
    std::string script(reinterpret_cast<const char *>(data + 2), scriptLength);
    setDisk(data + 2 + scriptLength, size - 2 - scriptLength);

    Session s;
    size_t at = 0;
    for (;;) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos || end == at) {
            at = end == std::string::npos ? script.size() : end + 1;
            break;
        }
        s.paths.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    if (s.paths.empty()) s.paths.push_back("/");
    Reader ops(reinterpret_cast<const uint8_t *>(script.data()) + at, script.size() - at);
    while (ops.more()) {
        switch (ops.byte()) {
        case 'L': s.search(); break;
        case 'D': s.descend(ops.byte()); break;
        case 'N': s.current = (s.current + 1) % s.paths.size(); break;
        case 'O': s.open(ops.byte()); break;
        case 'R': s.read(ops.byte()); break;
        case 'S': {
            uint32_t offset = ops.word();
            QZHDC_SeekFile(s.file, offset, ops.byte());
            break;
        }
        case 'G':
            QZHDC_GetFileLength(s.file);
            QZHDC_GetFileCurrentPosition(s.file);
            break;
        case 'W':
            if (QZHDC_WriteFile(s.file, s.buffer.data(), 8) >= 0) abort();
            break;
        case 'C': s.closeLast(); break;
        case 'H': s.disks(); break;
        case 'X': s.forged(ops.word()); break;
        default: break;
        }
        QZHDC_LastErrorText();
    }
    for (uint32_t h : s.handles) QZHDC_CloseHandle(h);
    return 0;
}
