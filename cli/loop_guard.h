// The folders on the current path of a walk down a tree (cp -r, ls -R), to tell a folder met
// again below itself: a damaged recorder disk can hold a directory entry that points back at a
// folder above it, and a local tree can reach a folder twice (through a drive letter, say).
//
// A local folder is known by its device and file number. A recorder listing carries no inode
// number, so a recorder folder is known by what it shows: its own kind, time and mode and every
// entry of its listing (name, kind, size, time, mode). A folder that shows exactly what a folder
// above it shows is taken for that folder met again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage.h"
#include "system.h"

namespace qvcli {

class LoopGuard {
public:
    // False when the folder is one already on the path (above is then that folder's path);
    // else the folder joins the path.
    bool enter(const std::string &path, const Entry &self, const std::vector<Entry> &children, std::string &above);
    void leave() { path_.pop_back(); }

private:
    struct Folder {
        std::string path;
        bool local;
        LocalIdentity identity;
        uint64_t signature;
    };
    std::vector<Folder> path_;
};

// A local name that is a symbolic link (or another reparse point): walks never follow one.
bool isLocalLink(const std::string &path);

}  // namespace qvcli
