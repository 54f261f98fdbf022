// Directories: their entries, linear or hashed (a hashed directory's index blocks read as empty
// blocks, so one linear pass over all blocks sees every entry), in blocks or inline; name lookup;
// and resolving a path of names from the root directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/ext_inode.h"
#include "format/ext_layout.h"
#include "format/ext_volume.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

struct DirEntry {
    uint32_t inode;
    const char *name;  // not zero-terminated
    size_t nameLength;
};

// Calls visit for every entry in use that can be read, "." and ".." included; visit answers false
// to stop. Damage is passed over: a record that cannot be parsed ends its block, and a block that
// cannot be mapped or read is skipped. Answers false (with the reason of the first damage) when
// anything was skipped or `directory` is no directory; the entries visited stay visited.
bool forEachEntry(const ExtVolume &volume, const Inode &directory, const std::function<bool(const DirEntry &)> &visit);

// What the record at byte `at` of a directory block (or inline region) of `length` bytes says,
// unchecked: its entry and its length.
inline size_t recordLengthAt(const uint8_t *data, size_t length, size_t at) {
    size_t recordLength = load16(data + at + ext::kDirEntryRecordLength);
    // 64 KiB blocks store a record of the whole block as 0 or 65535.
    if (length == ext::kDirMaxRecordLength && at == 0 && (recordLength == 0 || recordLength == 65535))
        recordLength = ext::kDirMaxRecordLength;
    return recordLength;
}
inline DirEntry entryAt(const uint8_t *data, size_t at, bool fileTypes) {
    const uint8_t *e = data + at;
    size_t nameLength = fileTypes ? e[ext::kDirEntryNameLength] : load16(e + ext::kDirEntryNameLength);
    return DirEntry{load32(e + ext::kDirEntryInode), reinterpret_cast<const char *>(e + ext::kDirEntryName), nameLength};
}

// The record at byte `at`, checked: its entry (inode 0 or an empty name when unused) and its
// length. False (with the reason) when the record is invalid. `number` (the directory's inode) is
// for messages.
inline bool readEntryRecord(const uint8_t *data, size_t length, size_t at, bool fileTypes, uint32_t number, DirEntry &entry,
                            size_t &recordLength) {
    if (length - at < ext::kDirEntryHeaderSize)
        return fail("directory %u: entry at byte %u runs past its block of %u bytes", number, static_cast<unsigned>(at),
                    static_cast<unsigned>(length));
    recordLength = recordLengthAt(data, length, at);
    entry = entryAt(data, at, fileTypes);
    if (recordLength < ext::kDirEntryHeaderSize || recordLength % 4 != 0 || recordLength > length - at)
        return fail("directory %u: record length %u at byte %u is invalid", number, static_cast<unsigned>(recordLength),
                    static_cast<unsigned>(at));
    if (ext::kDirEntryName + entry.nameLength > recordLength)
        return fail("directory %u: name of %u bytes at byte %u runs past its record of %u", number,
                    static_cast<unsigned>(entry.nameLength), static_cast<unsigned>(at), static_cast<unsigned>(recordLength));
    return true;
}

// Whether an entry in use is called `name`, its last byte compared first: names in one folder often
// share their start.
inline bool isNamed(const DirEntry &entry, const std::string &name) {
    return entry.nameLength == name.size() && entry.name[entry.nameLength - 1] == name.back() &&
           std::memcmp(entry.name, name.data(), name.size()) == 0;
}

// Entries of one directory block (or inline region) of `length` bytes, checked record by record;
// `stop` is set when visit asked to stop.
template <class Visit>
bool parseEntries(const uint8_t *data, size_t length, bool fileTypes, uint32_t number, Visit &&visit, bool &stop) {
    for (size_t at = 0; at < length;) {
        DirEntry entry{};
        size_t recordLength = 0;
        if (!readEntryRecord(data, length, at, fileTypes, number, entry, recordLength)) return false;
        if (entry.inode != 0 && entry.nameLength > 0 && !visit(static_cast<const DirEntry &>(entry))) {
            stop = true;
            return true;
        }
        at += recordLength;
    }
    return true;
}

// parseEntries over a kept directory block: its records are checked once while it stays kept
// (every one of them, so that a block found sound is never walked past a damage), and where the
// entries in use start is kept with it, so that the next walks go straight from one to the next.
template <class Visit>
bool parseKeptEntries(MetadataBlock &block, size_t length, bool fileTypes, uint32_t number, Visit &&visit, bool &stop) {
    const uint8_t *data = block.bytes.get();
    if (block.entriesChecked != length) {
        std::vector<uint16_t> starts;  // a block holds at most 64 KiB
        auto note = [&](const DirEntry &e) {
            starts.push_back(static_cast<uint16_t>(reinterpret_cast<const uint8_t *>(e.name) - data - ext::kDirEntryName));
            return true;
        };
        bool ignored = false;
        if (!parseEntries(data, length, fileTypes, number, note, ignored))
            return parseEntries(data, length, fileTypes, number, visit, stop);  // visits up to the damage
        block.entryStarts = std::move(starts);
        block.entriesChecked = length;
    }
    for (uint16_t at : block.entryStarts) {
        if (!visit(entryAt(data, at, fileTypes))) {
            stop = true;
            return true;
        }
    }
    return true;
}

// The inode number of the entry called name: through the hash index when there is one, and when
// the index misses it or is damaged, from the blocks themselves (an index can be stale). False when
// no readable entry has the name.
bool findEntry(const ExtVolume &volume, const Inode &directory, const std::string &name, uint32_t &number);

// The inode that the names lead to from the root directory; every name but the last must be a
// directory. Symbolic links are not followed.
bool resolvePath(const ExtVolume &volume, const std::string *names, size_t count, Inode &inode);
inline bool resolvePath(const ExtVolume &volume, const std::vector<std::string> &names, Inode &inode) {
    return resolvePath(volume, names.data(), names.size(), inode);
}

}  // namespace qzdc
