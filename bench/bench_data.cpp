/*
 * Turns the data folder named by an environment variable into one DataSet of paths, counts, image
 * geometry and byte runs, and names the same file in the image or in the local copy. loadDataSet
 * takes the file count from made-with first, because readLayout sorts block runs by the folder
 * names set with it; the extents come last and add up to bigSize. Missing input throws, so a
 * DataSet that is returned has extents, geometry and blocks for both folders. ExtentCursor then
 * walks such extents piece by piece, and agreesWithDataSet holds measured figures against the
 * loaded ones.
 */
#include "bench_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace qvbench {

// The value of errno is taken when this runs, so another library call between the failure and this
// one can replace the reason.
std::string systemFailure(const std::string &what) { return what + ": " + std::strerror(errno); }

const char *const kNvrBigFile = "QZNVR://hd0/p1/big.bin";
const char *const kNvrManyDir = "QZNVR://hd0/p1/many";

// The large folder of the data set, six names deep: ten times the small folder's entries, the
// file in the middle (seven names deep) holding a few bytes.
static const char *const kHugeDir = "deep/d2/d3/d4/d5/huge";
static const char *const kFewFile = "deep/d2/d3/d4/d5/few/f000005";
static const std::size_t kHugeFactor = 10;

std::string nvrPath(const std::string &inside) { return "QZNVR://hd0/p1/" + inside; }

// The data folder is named in POSIX form by the scripts; a Windows program under Wine reaches the
// same folder through drive Z:.
static std::string platformForm(std::string path) {
#if defined(_WIN32)
    // Only a rooted path changes: "/data/set" becomes "Z:\data\set", while a relative one such as
    // "deep/d2" keeps its slashes.
    if (!path.empty() && path[0] == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
#endif
    return path;
}

static std::string join(const std::string &dir, const std::string &name) {
#if defined(_WIN32)
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

std::string localCopy(const DataSet &data, const std::string &inside) { return join(data.tree, platformForm(inside)); }

static std::ifstream openText(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path + " (run bench/make-bench-data.sh first)");
    return in;
}

// layout.txt: one fact a line, "name value..." (bench/make-bench-data.sh).
static void readLayout(const std::string &path, DataSet &data) {
    std::ifstream in = openText(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, folder;
        Extent run;
        // A line with an unknown name is skipped, since only its name is extracted and the stream
        // stays good. A blank line, or a known name with a missing or non-numeric value, leaves
        // the stream failed and throws at the end of the loop.
        fields >> name;
        if (name == "block_size") fields >> data.layout.blockSize;
        if (name == "inode_size") fields >> data.layout.inodeSize;
        if (name == "inodes_per_group") fields >> data.layout.inodesPerGroup;
        std::uint64_t table = 0;
        if (name == "inode_table" && fields >> table) data.layout.inodeTables.push_back(table);
        if (name == "run" && fields >> folder >> run.offset >> run.length) {
            // A run is kept only when its folder equals the inside path exactly; runs of other
            // folders are dropped. The order of the lines becomes the order of the blocks.
            if (folder == data.many.inside) data.many.blocks.push_back(run);
            if (folder == data.huge.inside) data.huge.blocks.push_back(run);
        }
        if (!fields) throw std::runtime_error("unreadable line in " + path + ": " + line);
    }
    // These fields start at zero, so zero means that the line was absent or gave 0, and either way
    // the data set is refused.
    const ImageLayout &l = data.layout;
    if (!l.blockSize || !l.inodeSize || !l.inodesPerGroup || l.inodeTables.empty() || data.many.blocks.empty() ||
        data.huge.blocks.empty())
        throw std::runtime_error(path + " lacks the image's geometry or a folder's blocks");
}

DataSet loadDataSet() {
    const char *env = std::getenv("QUELVAR_BENCH_DATA");
    if (!env || !*env) throw std::runtime_error("QUELVAR_BENCH_DATA names no data folder");
    std::string dir = platformForm(env);

    DataSet data;
    data.tree = join(dir, "tree");
    data.bigFile = join(data.tree, "big.bin");
    data.manyDir = join(data.tree, "many");
    data.image = join(dir, "nvr.img");

    std::ifstream made = openText(join(dir, "made-with"));
    std::string sizeWord, filesWord;
    made >> sizeWord >> filesWord;  // "size_mib=N files=M"
    if (filesWord.rfind("files=", 0) != 0) throw std::runtime_error("unreadable made-with in " + dir);
    data.fileCount = std::stoul(filesWord.substr(6));
    data.many = {"many", data.fileCount, {}};
    data.huge = {kHugeDir, data.fileCount * kHugeFactor, {}};
    const std::string middle = std::to_string(data.huge.count / 2);  // named f000000, f000001, ...
    // With 1000 files the large folder has 10000, the middle is 5000 and the name f005000. The
    // size test keeps the subtraction from wrapping once the number has more than six digits.
    data.deepFile = data.huge.inside + "/f" + std::string(middle.size() < 6 ? 6 - middle.size() : 0, '0') + middle;
    data.fewFile = kFewFile;
    readLayout(join(dir, "layout.txt"), data);

    std::ifstream runs = openText(join(dir, "extents.txt"));
    Extent e;
    while (runs >> e.offset >> e.length) {
        data.extents.push_back(e);
        data.bigSize += e.length;
    }
    if (data.extents.empty()) throw std::runtime_error("no extents in " + dir);
    return data;
}

// With runs {1000, 10} and {5000, 4}, calls of next(8) give {1000, 8}, {1008, 2}, {5000, 4} and
// then length 0. A used-up run is left at the start of the following call, by a loop so that empty
// runs are passed over too.
Extent ExtentCursor::next(std::uint64_t size) {
    while (index_ < extents_.size() && within_ == extents_[index_].length) {
        ++index_;
        within_ = 0;
    }
    if (index_ == extents_.size() || size == 0) return {};
    const Extent &run = extents_[index_];
    Extent piece{run.offset + within_, std::min(size, run.length - within_)};
    within_ += piece.length;
    return piece;
}

void ExtentCursor::rewind() {
    index_ = 0;
    within_ = 0;
}

void ExtentCursor::seek(std::uint64_t position) {
    rewind();
    // With runs of 10 and 4 bytes, position 12 ends in the second run with 2 bytes handed out, and
    // position 10 at its start. From 14 on the index is past the last run, and next answers length
    // 0.
    while (index_ < extents_.size() && position >= extents_[index_].length) {
        position -= extents_[index_].length;
        ++index_;
    }
    within_ = index_ < extents_.size() ? position : 0;
}

bool agreesWithDataSet(const DataSet &data, std::int64_t moduleLength, std::size_t moduleListed,
                       std::size_t rawListed) {
    bool ok = true;
    // A negative length turns into a huge unsigned value here and so counts as a mismatch.
    if (static_cast<std::uint64_t>(moduleLength) != data.bigSize) {
        std::cerr << "Quelvar_GetLength answers " << moduleLength << ", the file holds " << data.bigSize << '\n';
        ok = false;
    }
    if (moduleListed != data.fileCount || rawListed != data.fileCount) {
        std::cerr << "the module lists " << moduleListed << " entries of " << data.manyDir << ", there are "
                  << data.fileCount << '\n';
        ok = false;
    }
    return ok;
}

}  // namespace qvbench
