// The data set that bench/make-bench-data.sh made, as every benchmark program finds it: the folder
// named by QUELVAR_BENCH_DATA, in the platform's path form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvbench {

// A run of bytes of the big file inside the disk image.
struct Extent {
    std::uint64_t offset = 0;  // in the image
    std::uint64_t length = 0;
};

// A folder of the image, as a walk that reads the image itself finds it.
struct ImageFolder {
    std::string inside;          // its path inside the volume: "many"
    std::size_t count = 0;       // its entries, "." and ".." left out
    std::vector<Extent> blocks;  // its blocks in the image, in order
};

// Where the image keeps its inodes.
struct ImageLayout {
    std::uint64_t blockSize = 0, inodeSize = 0, inodesPerGroup = 0;
    std::vector<std::uint64_t> inodeTables;  // each group's inode table, as a block number
};

struct DataSet {
    std::string tree;           // the local copy of the image's files
    std::string bigFile;        // the local copy of the big file
    std::string manyDir;        // the local folder of many files
    std::string image;          // the ext4 image, served by the disk-client as hd0
    std::uint64_t bigSize = 0;  // bytes in the big file
    std::size_t fileCount = 0;  // files in the folder
    std::vector<Extent> extents;  // the big file inside the image, in file order
    ImageLayout layout;
    ImageFolder many;  // the folder of many files
    ImageFolder huge;  // the large folder, ten times as many, six names deep
    std::string deepFile;  // the file in the middle of the large folder, by its path inside the volume
    std::string fewFile;   // the same, in a folder of ten beside the large one
};

// The NVR names of the same file and folder inside the image.
extern const char *const kNvrBigFile;  // "QZNVR://hd0/p1/big.bin"
extern const char *const kNvrManyDir;  // "QZNVR://hd0/p1/many"

// The NVR name of a path inside the image's volume ("many" -> "QZNVR://hd0/p1/many").
std::string nvrPath(const std::string &inside);

// The local copy of a path inside the image's volume, in the platform's form.
std::string localCopy(const DataSet &data, const std::string &inside);

// what, with the reason the platform gave for the last failed call ("...: No such file or directory").
std::string systemFailure(const std::string &what);

// Reads the data set; throws std::runtime_error naming what is missing.
DataSet loadDataSet();

// Whether the module's length of the big file and the module's and the platform's counts of the
// folder agree with the data set; says on standard error what does not.
bool agreesWithDataSet(const DataSet &data, std::int64_t moduleLength, std::size_t moduleListed,
                       std::size_t rawListed);

// Walks the extents in file order: each call hands out the next piece of at most `size` bytes
// that lies in one run of the image. A piece of length 0 means the end of the file.
class ExtentCursor {
public:
    explicit ExtentCursor(const std::vector<Extent> &extents) : extents_(extents) {}
    Extent next(std::uint64_t size);
    void rewind();
    // Moves to a byte position of the file.
    void seek(std::uint64_t position);

private:
    const std::vector<Extent> &extents_;
    std::size_t index_ = 0;
    std::uint64_t within_ = 0;  // bytes of extents_[index_] already handed out
};

}  // namespace qvbench
