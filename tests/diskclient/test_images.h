// The images that scripts/make-test-images.sh made for this build tree, and what they should hold:
// the source tree and its manifest, the volumes of each disk, the data pieces of the sparse files,
// and the offsets of structures in the small images (for corruption cases).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dctest {

struct TreeEntry {
    char type;  // 'f' file, 'd' directory, 'l' symbolic link
    uint64_t size;
    int64_t mtime;
    uint32_t mode;
    std::string path;  // relative, '/'-separated, UTF-8
};

struct VolumeLayout {
    std::string disk;   // file name in disks/
    std::string table;  // none, mbr, gpt
    uint32_t sectorSize;
    uint32_t number;
    uint64_t offset;
    uint64_t size;
    std::string fs;  // ext2, ext3, ext4
};

struct DataPiece {
    uint64_t offset;
    uint64_t length;
};

// The images folder, in the platform's form (Z:\... under Wine).
std::string imagesDir();
// A file of the images folder, in the platform's form ("disks/mbr.img" gives ...\disks\mbr.img).
std::string imagePath(const std::string &relative);
// The bytes of the disk image disks/<name>.
std::vector<uint8_t> loadImage(const std::string &name);

const std::vector<TreeEntry> &manifest();
const std::vector<VolumeLayout> &layout();
// The data pieces of each sparse file of the tree, by path.
const std::map<std::string, std::vector<DataPiece>> &dataPieces();
uint64_t structureOffset(const std::string &name);

// Bytes of a file of the source tree (path as in the manifest).
std::string readSource(const std::string &path, uint64_t offset, size_t length);

// Sets an environment variable of this process; null removes it.
void setVariable(const char *name, const char *value);
// Sets QZDISKCLIENT_DISKS to these files of the images folder (or platform paths), in order.
void configureDisks(const std::vector<std::string> &platformPaths);
std::string diskListSeparator();

}  // namespace dctest
