// A mounted ext2/ext3/ext4 file system, read-only: its superblock, checked; where each group's
// inode table is; inodes by number; blocks by number. Nothing outside the volume is ever read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/block_overlay.h"
#include "format/ext_inode.h"
#include "format/metadata_cache.h"
#include "format/metadata_checksums.h"
#include "io/byte_source.h"

namespace qzdc {

// The kind of ext file system on a volume by its superblock's features (QZHDC_FS_EXT2/3/4), also
// for one that this reader refuses; QZHDC_FS_UNKNOWN when there is none.
uint32_t probeFileSystemKind(const ByteSource &volume);
// The file system's UUID (16 bytes from its superblock); false when the volume holds no ext file
// system.
bool readFileSystemUuid(const ByteSource &volume, uint8_t uuid[16]);

struct MountOptions {
    // Replay a journal that needs recovery into memory (else the volume is read as it stands).
    bool replayJournal = true;
    // Check the metadata checksums (else a structure whose checksum does not match is read).
    bool verifyChecksums = true;
};

class ExtVolume {
public:
    // Reads and checks the superblock, and replays the journal when it needs recovery. False
    // (with the reason, an unknown incompatible feature by name) when the volume holds no file
    // system this reader can serve. A journal that cannot be replayed leaves the volume as it
    // stands, with the reason in notice(). The source must outlive the volume.
    bool mount(const ByteSource &volume, const MountOptions &options = MountOptions());

    // Why the volume is read other than as the recovery of its journal would leave it; empty when
    // it is not.
    const std::string &notice() const { return notice_; }
    // Blocks that the journal's replay replaced (0 when nothing was replayed).
    size_t replayedBlocks() const { return overlay_ ? overlay_->blocks() : 0; }
    const MetadataChecksums &checksums() const { return checksums_; }

    uint32_t blockSize() const { return blockSize_; }
    uint64_t blockCount() const { return blockCount_; }
    bool direntsHaveFileType() const;
    // Hashed directories: whether the file system indexes them, the hash seed and byte reading.
    bool indexesDirectories() const;
    const uint32_t *hashSeed() const { return hashSeed_; }
    bool hashesUnsignedBytes() const { return unsignedHash_; }

    // Reads bytes of the volume; false when any lies outside the file system's blocks. Defined
    // here so that a file's read joins it with its own: each call level that returns after the
    // system call costs a mispredicted return on kernels that empty the return prediction.
    bool readBytes(uint64_t offset, void *buffer, size_t length) const {
        const uint64_t end = blockCount_ * blockSize_;
        if (source_ && offset <= end && length <= end - offset && source_->readAt(offset, buffer, length)) return true;
        return failedRead(offset, length);
    }
    bool readBlock(uint64_t block, void *buffer) const;
    // Metadata block `block`, kept by the volume once read (see format/metadata_cache.h). Null
    // (with the reason) when it cannot be read.
    HeldBlock metadataBlock(uint64_t block) const;
    // The same, having passed the check that `proof` names (none for a proof of kind None):
    // `check` runs it on the bytes unless they passed it already. Null (with the reason) when the
    // block cannot be read or fails the check.
    template <class Check>
    HeldBlock metadataBlock(uint64_t block, const CheckProof &proof, Check check) const {
        HeldBlock held = metadataBlock(block);
        if (!held || proof.kind == CheckKind::None || held->passed == proof) return held;
        if (!check(static_cast<const uint8_t *>(held->bytes.get()))) return nullptr;
        held->passed = proof;
        return held;
    }
    bool readInode(uint32_t number, Inode &inode) const;
    // Decodes inode `number` from its record (inodeSize() bytes, read from inode-table block
    // `block`), checking its checksum and what needs the file system's geometry: a size beyond what
    // the inode's block mapping can address is refused.
    bool decodeRecord(uint32_t number, const uint8_t *record, uint64_t block, Inode &inode) const;
    // Where inode `number`'s record lies: the inode-table block, and the byte inside it where the
    // record starts (a record never crosses a block). False (with the reason) for a number that
    // does not exist or a table outside the file system.
    bool locateInode(uint32_t number, uint64_t &block, uint32_t &offsetInBlock) const;
    uint32_t inodeSize() const { return inodeSize_; }

private:
    // Why readBytes failed, made the last error: bytes outside the file system, or the source's reason.
    bool failedRead(uint64_t offset, size_t length) const;
    bool mountSuperblock(const ByteSource &volume, bool verifyChecksums);
    bool replayFromJournal(const ByteSource &volume, bool verifyChecksums);
    bool locateInodeTable(uint64_t group, uint64_t &firstBlock) const;
    bool recordMatches(uint32_t number, const uint8_t *record, uint64_t block) const;
    // decodeRecord, its checksum checked already.
    bool decodeCheckedRecord(uint32_t number, const uint8_t *record, Inode &inode) const;
    uint64_t descriptorBlock(uint64_t group) const;
    bool groupHasSuperblock(uint64_t group) const;

    const ByteSource *source_ = nullptr;
    uint32_t blockSize_ = 0;
    uint64_t blockCount_ = 0;
    uint32_t firstDataBlock_ = 0;
    uint32_t blocksPerGroup_ = 0;
    uint32_t inodesPerGroup_ = 0;
    uint32_t inodeCount_ = 0;
    uint32_t inodeSize_ = 0;
    uint32_t descriptorSize_ = 0;
    uint64_t groupCount_ = 0;
    uint32_t firstMetaBg_ = 0;
    uint32_t backupGroups_[2] = {};
    uint32_t hashSeed_[4] = {};
    bool unsignedHash_ = false;
    uint32_t compat_ = 0;
    uint32_t incompat_ = 0;
    uint32_t roCompat_ = 0;
    uint32_t journalInode_ = 0;
    MetadataChecksums checksums_;
    // The journal's replay, when it replaced any block, and the volume read through it.
    std::unique_ptr<BlockOverlay> overlay_;
    std::unique_ptr<OverlaySource> replayed_;
    std::string notice_;
    // Where each group's inode table starts, read a block of group descriptors at a time (keyed
    // by the block's index in the descriptor table) and kept while the volume is mounted, so that
    // inodes asked for in any order (a hashed directory's) meet each descriptor block once.
    struct GroupTable {
        uint64_t firstBlock = 0;
        bool checksumMatches = false;  // the group's descriptor passed its checksum
    };
    mutable std::unordered_map<uint64_t, std::vector<GroupTable>> inodeTables_;
    mutable const std::vector<GroupTable> *lastTables_ = nullptr;  // the entry used last
    mutable uint64_t lastTablesIndex_ = 0;
    mutable MetadataCache metadata_;
};

}  // namespace qzdc
