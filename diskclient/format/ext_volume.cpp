/*
 * Mounts an ext2/ext3/ext4 volume from a byte source and serves its blocks, group tables and
 * inodes. Mounting reads and validates the superblock; when the journal needs recovery, it is
 * replayed into an overlay and the superblock is read a second time through that overlay. An inode
 * lookup goes from the number to a group, to that group's inode table, to a kept metadata block,
 * and ends in a size check of the decoded inode. The const lookups fill shared caches as they go,
 * and each superblock mount empties them first. The source pointer is set only after the last
 * superblock check has passed.
 */
#include "format/ext_volume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/block_mapping.h"
#include "format/ext_layout.h"
#include "format/file_reader.h"
#include "format/journal_replay.h"
#include "format/little_endian.h"
#include "io/last_error.h"
#include "qzhdc.h"

namespace qzdc {

namespace {

struct FeatureName {
    uint32_t bit;
    const char *name;
};

// Names for messages only: support is decided by kSupportedIncompat, so a row added here enables
// nothing. The order of the rows decides which feature is reported when several are unsupported.
const FeatureName kIncompatNames[] = {
    {ext::kIncompatCompression, "compression"}, {ext::kIncompatFiletype, "filetype"},
    {ext::kIncompatRecover, "needs_recovery"},  {ext::kIncompatJournalDev, "journal_dev"},
    {ext::kIncompatMetaBg, "meta_bg"},          {ext::kIncompatExtents, "extent"},
    {ext::kIncompat64Bit, "64bit"},             {ext::kIncompatMmp, "mmp"},
    {ext::kIncompatFlexBg, "flex_bg"},          {ext::kIncompatEaInode, "ea_inode"},
    {ext::kIncompatDirData, "dirdata"},         {ext::kIncompatCsumSeed, "metadata_csum_seed"},
    {ext::kIncompatLargeDir, "large_dir"},      {ext::kIncompatInlineData, "inline_data"},
    {ext::kIncompatEncrypt, "encrypt"},         {ext::kIncompatCasefold, "casefold"},
};

// What this reader understands. A journal that still needs recovery is read as it stands (the
// reader never writes, so it cannot replay it); multi-mount protection only guards writers.
const uint32_t kSupportedIncompat = ext::kIncompatFiletype | ext::kIncompatRecover | ext::kIncompatMetaBg |
                                    ext::kIncompatExtents | ext::kIncompat64Bit | ext::kIncompatMmp |
                                    ext::kIncompatFlexBg | ext::kIncompatEaInode | ext::kIncompatCsumSeed |
                                    ext::kIncompatLargeDir | ext::kIncompatInlineData;

// Clears the supported bits and refuses whatever remains, naming one feature. With 0x30002,
// filetype (0x2) is cleared and 0x30000 is left; encrypt stands before casefold in the table, so
// the message names "encrypt".
bool refuseUnknownFeatures(uint32_t incompat) {
    uint32_t unknown = incompat & ~kSupportedIncompat;
    if (unknown == 0) return true;
    for (const FeatureName &f : kIncompatNames)
        if (unknown & f.bit) return fail("the volume uses the incompatible feature \"%s\", which this reader does not support", f.name);
    // Reached when none of the remaining bits has a name in the table, so the message gives them
    // in hexadecimal.
    return fail("the volume uses an unknown incompatible feature (0x%x)", unknown);
}

// Divides the base out for as long as it goes evenly: 49 by 7 gives 7, then 1, a power; 45 by 3
// gives 15, then 5, not one. 1 is a power of every base and 0 of none. The base must be at least
// 2, or the loop could not end.
bool isPowerOf(uint64_t n, uint64_t base) {
    while (n > 1 && n % base == 0) n /= base;
    return n == 1;
}

// One ext4 feature in either set is enough for ext4, whatever the journal bit says; the journal
// bit then separates ext3 from ext2. Filetype, needs_recovery and meta_bg are left out of the sets
// because ext3 volumes can carry them too.
uint32_t kindByFeatures(uint32_t compat, uint32_t incompat, uint32_t roCompat) {
    const uint32_t ext4Incompat = ext::kIncompatExtents | ext::kIncompat64Bit | ext::kIncompatFlexBg |
                                  ext::kIncompatInlineData | ext::kIncompatMmp | ext::kIncompatLargeDir |
                                  ext::kIncompatCsumSeed | ext::kIncompatEaInode;
    const uint32_t ext4RoCompat = ext::kRoCompatHugeFile | ext::kRoCompatGdtCsum | ext::kRoCompatDirNlink |
                                  ext::kRoCompatExtraIsize | ext::kRoCompatMetadataCsum;
    if ((incompat & ext4Incompat) || (roCompat & ext4RoCompat)) return QZHDC_FS_EXT4;
    if (compat & ext::kCompatHasJournal) return QZHDC_FS_EXT3;
    return QZHDC_FS_EXT2;
}

}  // namespace

// Judges by the magic number and the feature bits alone, so a known kind does not mean that mount
// will accept the volume. A source shorter than 2048 bytes, the end of the superblock, is unknown.
uint32_t probeFileSystemKind(const ByteSource &volume) {
    uint8_t sb[ext::kSuperblockSize];
    if (volume.size() < ext::kSuperblockOffset + sizeof sb || !volume.readAt(ext::kSuperblockOffset, sb, sizeof sb) ||
        load16(sb + ext::kSbMagic) != ext::kMagic)
        return QZHDC_FS_UNKNOWN;
    return kindByFeatures(load32(sb + ext::kSbFeatureCompat), load32(sb + ext::kSbFeatureIncompat),
                          load32(sb + ext::kSbFeatureRoCompat));
}

// The caller's uuid is written only on success; it needs no mounted volume.
bool readFileSystemUuid(const ByteSource &volume, uint8_t uuid[16]) {
    uint8_t sb[ext::kSuperblockSize];
    if (volume.size() < ext::kSuperblockOffset + sizeof sb || !volume.readAt(ext::kSuperblockOffset, sb, sizeof sb) ||
        load16(sb + ext::kSbMagic) != ext::kMagic)
        return false;
    std::memcpy(uuid, sb + ext::kSbUuid, 16);
    return true;
}

// Mounts the volume as it stands first, because the journal can only be reached through its inode.
// A failed replay is not a failed mount: the volume is mounted again without it and notice_ says
// why.
bool ExtVolume::mount(const ByteSource &volume, const MountOptions &options) {
    replayed_.reset();
    overlay_.reset();
    notice_.clear();
    if (!mountSuperblock(volume, options.verifyChecksums)) return false;
    // Replay needs all three: the recovery bit, a journal, and the caller's consent. Otherwise the
    // first mount is the result.
    if (!(incompat_ & ext::kIncompatRecover) || !(compat_ & ext::kCompatHasJournal) || !options.replayJournal) return true;
    // A journal inside the volume has an inode number; 0 means there is none to read. This fails
    // the mount instead of falling back to the volume as it stands.
    if (journalInode_ == 0)
        return fail("the volume's journal needs recovery but lies on another device (an external journal): the "
                    "incompatible feature \"needs_recovery\" with an external journal is not supported");
    if (replayFromJournal(volume, options.verifyChecksums)) return true;
    // The reason is copied now, before the next mount can record another error. It replaces any
    // notice about fast commits that the replay left.
    notice_ = std::string(lastErrorText()) + "; the volume is read as it stands";
    overlay_.reset();
    replayed_.reset();
    // The failed attempt may have left fields of the replayed superblock and a null source_, so
    // everything is read again from the volume itself.
    return mountSuperblock(volume, options.verifyChecksums);
}

namespace {

// The journal's blocks, through the block mapping of its inode.
class InodeJournal final : public JournalBlocks {
public:
    InodeJournal(const ExtVolume &volume, const Inode &inode) : reader_(volume, inode), blockSize_(volume.blockSize()) {}
    // Rounds down, so a partial block at the end of the journal's file is not counted.
    uint64_t count() const override { return reader_.size() / blockSize_; }
    bool read(uint64_t number, uint8_t *buffer) override {
        // Anything but a whole block counts as a failed read, a short read included.
        return reader_.readAt(number * blockSize_, buffer, blockSize_) == static_cast<int64_t>(blockSize_);
    }

private:
    FileReader reader_;
    uint32_t blockSize_;
};

}  // namespace

// Replays the journal of the volume mounted as it stands, then mounts the volume again through the
// replayed blocks (the superblock among them, when the journal holds it).
bool ExtVolume::replayFromJournal(const ByteSource &volume, bool verifyChecksums) {
    Inode inode;
    // The earlier reason is copied into a string because fail records a new one.
    if (!readInode(journalInode_, inode)) return fail("the journal's inode cannot be read (%s)", std::string(lastErrorText()).c_str());
    InodeJournal journal(*this, inode);
    // Kept local until the whole replay has succeeded, so that a failure midway leaves no
    // half-filled overlay in the volume.
    auto overlay = std::make_unique<BlockOverlay>(blockSize_);
    JournalReplay replay;
    if (!replayJournal(journal, blockSize_, blockCount_, *overlay, replay)) return false;
    // Transactions are numbered in sequence, so the last one replayed is the first plus the count
    // less one: 3 transactions from 40 end at 42.
    if (replay.fastCommitsSkipped)
        notice_ = "the journal's fast commits after transaction " + std::to_string(replay.firstTid + replay.transactions - 1) +
                  " are not replayed: the volume is read as its last full commit left it";
    // Nothing was replaced, so the first mount is still right and stays in use.
    if (overlay->empty()) return true;
    // The overlay moves into its member before the source is built on it; the local pointer is
    // empty from here on.
    overlay_ = std::move(overlay);
    replayed_ = std::make_unique<OverlaySource>(volume, *overlay_);
    // The mount keeps the address of *replayed_ in source_, so replayed_ must live as long as the
    // mount does.
    return mountSuperblock(*replayed_, verifyChecksums) ||
           fail("the volume after its journal's replay is unusable (%s)", std::string(lastErrorText()).c_str());
}

// Reads the superblock into the members and checks the geometry that later arithmetic relies on.
// The members are overwritten as the checks proceed, so after a failure they may hold a mixture.
// The address of the source is kept, so the source must outlive the mount.
bool ExtVolume::mountSuperblock(const ByteSource &volume, bool verifyChecksums) {
    source_ = nullptr;
    inodeTables_.clear();
    // This points into inodeTables_, so it has to go whenever that is cleared.
    lastTables_ = nullptr;
    metadata_.reset(blockSize_);  // nothing read before this mount is served after it
    uint8_t sb[ext::kSuperblockSize];
    if (volume.size() < ext::kSuperblockOffset + sizeof sb || !volume.readAt(ext::kSuperblockOffset, sb, sizeof sb))
        return fail("the volume is too small for a superblock");
    if (load16(sb + ext::kSbMagic) != ext::kMagic) return fail("no ext2/ext3/ext4 file system on the volume");
    // The checksum comes before the geometry, so that damage is reported as such and not as some
    // odd size.
    checksums_.configure(sb, verifyChecksums);
    if (!checksums_.superblockMatches(sb)) return fail("the superblock (at byte 1024) fails its checksum");

    uint32_t revision = load32(sb + ext::kSbRevLevel);
    if (revision > 1) return fail("unknown file system revision %u", revision);
    compat_ = load32(sb + ext::kSbFeatureCompat);
    // Revision 0 is taken to have no incompatible or read-only features and, below, inodes of 128
    // bytes; the fields for these are not read.
    incompat_ = revision ? load32(sb + ext::kSbFeatureIncompat) : 0;
    roCompat_ = revision ? load32(sb + ext::kSbFeatureRoCompat) : 0;
    if (!refuseUnknownFeatures(incompat_)) return false;

    uint32_t logBlockSize = load32(sb + ext::kSbLogBlockSize);
    // The largest block is 1024 << 6, or 65536 bytes, which matches the longest directory record;
    // the limit also keeps the shift in range.
    if (logBlockSize > 6) return fail("block size 2^(10+%u) is out of range", logBlockSize);
    blockSize_ = 1024u << logBlockSize;
    blockCount_ = load32(sb + ext::kSbBlocksCountLo);
    if (incompat_ & ext::kIncompat64Bit) blockCount_ |= static_cast<uint64_t>(load32(sb + ext::kSbBlocksCountHi)) << 32;
    firstDataBlock_ = load32(sb + ext::kSbFirstDataBlock);
    blocksPerGroup_ = load32(sb + ext::kSbBlocksPerGroup);
    inodesPerGroup_ = load32(sb + ext::kSbInodesPerGroup);
    inodeCount_ = load32(sb + ext::kSbInodesCount);
    inodeSize_ = revision ? load16(sb + ext::kSbInodeSize) : ext::kGoodOldInodeSize;
    descriptorSize_ = (incompat_ & ext::kIncompat64Bit) ? load16(sb + ext::kSbDescSize) : ext::kGroupDescriptorSize;
    firstMetaBg_ = load32(sb + ext::kSbFirstMetaBg);
    backupGroups_[0] = load32(sb + ext::kSbBackupBgs);
    backupGroups_[1] = load32(sb + ext::kSbBackupBgs + 4);
    for (size_t i = 0; i < 4; ++i) hashSeed_[i] = load32(sb + ext::kSbHashSeed + 4 * i);
    unsignedHash_ = (load32(sb + ext::kSbFlags) & ext::kFlagsUnsignedHash) != 0;
    journalInode_ = load32(sb + ext::kSbJournalInode);
    const bool bigalloc = (roCompat_ & ext::kRoCompatBigalloc) != 0;

    // Dividing the volume's size avoids a product that could overflow. Once this holds,
    // blockCount_ * blockSize_ fits in 64 bits, which readBlock and failedRead rely on.
    if (blockCount_ == 0 || blockCount_ > volume.size() / blockSize_)
        return fail("the file system (%llu blocks of %u bytes) is larger than its volume",
                    static_cast<unsigned long long>(blockCount_), blockSize_);
    // Groups start at block 0 with clusters (the superblock then lies inside block 0 or 1).
    if (firstDataBlock_ != (blockSize_ == 1024 && !bigalloc ? 1u : 0u))
        return fail("first data block %u is invalid", firstDataBlock_);
    // Keeps the subtraction in the group count above zero, so there is at least one group.
    if (blockCount_ <= firstDataBlock_) return fail("the file system has no data blocks");
    // A group's bitmaps are one block each, so neither count can exceed the bits of a block; with
    // bigalloc the block bitmap counts clusters.
    uint64_t groupUnits = blocksPerGroup_;
    if (bigalloc) {
        uint32_t logClusterSize = load32(sb + ext::kSbLogClusterSize);
        // The difference is the shift from clusters to blocks. Its bounds keep the shift from
        // being negative and the shifted 32-bit count well inside 64 bits.
        if (logClusterSize < logBlockSize || logClusterSize - logBlockSize > 16)
            return fail("cluster size 2^(10+%u) is invalid for blocks of %u bytes", logClusterSize, blockSize_);
        groupUnits = load32(sb + ext::kSbClustersPerGroup);
        // With 4 KiB blocks and 64 KiB clusters the shift is 6 - 2 = 4, so 32768 clusters per
        // group must come with 524288 blocks per group.
        if (groupUnits << (logClusterSize - logBlockSize) != blocksPerGroup_)
            return fail("blocks per group %u is not clusters per group %llu times the cluster", blocksPerGroup_,
                        static_cast<unsigned long long>(groupUnits));
    }
    // For 4 KiB blocks the limit is 32768. Refusing 0 here also keeps blocksPerGroup_ from being
    // 0, by which the group count is divided.
    if (groupUnits == 0 || groupUnits > uint64_t{8} * blockSize_) return fail("blocks per group %u is invalid", blocksPerGroup_);
    // locateInode divides by this count, so it must not be 0.
    if (inodesPerGroup_ == 0 || inodesPerGroup_ > 8 * blockSize_) return fail("inodes per group %u is invalid", inodesPerGroup_);
    // n & (n - 1) is 0 only for powers of two: 160 & 159 leaves 128 and is refused. locateInode
    // needs this so that no record crosses a block boundary.
    if (inodeSize_ < ext::kGoodOldInodeSize || inodeSize_ > blockSize_ || (inodeSize_ & (inodeSize_ - 1)))
        return fail("inode size %u is invalid", inodeSize_);
    // A power of two no larger than a block makes descriptors fill a block exactly, as
    // descriptorBlock assumes. The 64-bit feature needs at least 64 bytes, where the high half of
    // the table's address lies.
    if (descriptorSize_ < ext::kGroupDescriptorSize || descriptorSize_ > blockSize_ || (descriptorSize_ & (descriptorSize_ - 1)) ||
        ((incompat_ & ext::kIncompat64Bit) && descriptorSize_ < ext::kGroupDescriptorSize64))
        return fail("group descriptor size %u is invalid", descriptorSize_);
    // Rounds up, since the last group may be short: 100000 blocks from block 0 in groups of 32768
    // make 4 groups.
    groupCount_ = (blockCount_ - firstDataBlock_ + blocksPerGroup_ - 1) / blocksPerGroup_;
    // With this bound, every inode number up to inodeCount_ falls in an existing group.
    if (inodeCount_ == 0 || inodeCount_ > groupCount_ * inodesPerGroup_)
        return fail("inode count %u does not match %llu groups", inodeCount_, static_cast<unsigned long long>(groupCount_));
    if (descriptorBlock(groupCount_ - 1) >= blockCount_) return fail("group descriptors lie outside the file system");
    // The first reset used the previous block size; the kept blocks must have the size just read.
    metadata_.reset(blockSize_);
    // Set last, so that a mount that fails any check leaves no source to read from.
    source_ = &volume;
    return true;
}

bool ExtVolume::direntsHaveFileType() const { return (incompat_ & ext::kIncompatFiletype) != 0; }

bool ExtVolume::indexesDirectories() const { return (compat_ & ext::kCompatDirIndex) != 0; }

// Works out why a read failed and records it. Each comparison comes before the subtraction that
// depends on it, so neither difference can wrap below zero.
bool ExtVolume::failedRead(uint64_t offset, size_t length) const {
    uint64_t end = blockCount_ * blockSize_;
    if (!source_ || offset > end || length > end - offset)
        return fail("read outside the file system at byte %llu", static_cast<unsigned long long>(offset));
    // Past the bytes the source holds, its own reason says where it ends.
    if (length > source_->present() || offset > source_->present() - length)
        return fail("cannot read the volume at byte %llu: %s", static_cast<unsigned long long>(offset),
                    std::string(lastErrorText()).c_str());
    return fail("cannot read the volume at byte %llu", static_cast<unsigned long long>(offset));
}

// The buffer must hold blockSize_ bytes. The block number is checked before the multiplication,
// which therefore cannot overflow.
bool ExtVolume::readBlock(uint64_t block, void *buffer) const {
    if (block >= blockCount_) return fail("block %llu lies outside the file system", static_cast<unsigned long long>(block));
    return readBytes(block * blockSize_, buffer, blockSize_);
}

// Reads a block at most once while it stays kept, with no checksum check here; callers such as
// readInode do their own. The pointer is shared, so the block lives on for its holder even after
// the cache lets it go.
HeldBlock ExtVolume::metadataBlock(uint64_t block) const {
    HeldBlock held = metadata_.find(block);
    if (held) return held;
    held = std::make_shared<MetadataBlock>(blockSize_);
    if (!readBlock(block, held->bytes.get())) return nullptr;
    // Kept only after a complete read, so a failed block is tried again on the next call.
    metadata_.keep(block, held);
    return held;
}

// Group 0 has the primary superblock. The sparse_super2 case comes before sparse_super because it
// replaces that rule with the two listed groups. Under sparse_super, groups 1, 3, 5, 7, 9, 25, 27
// and 49 have copies while 15 has none.
bool ExtVolume::groupHasSuperblock(uint64_t group) const {
    if (group == 0) return true;
    if (compat_ & ext::kCompatSparseSuper2) return group == backupGroups_[0] || group == backupGroups_[1];
    if (!(roCompat_ & ext::kRoCompatSparseSuper)) return true;
    return group == 1 || isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7);
}

// Descriptors follow the superblock's block in one table, except that with meta_bg the table is
// cut into blocks, each stored at the start of the first group it describes (after its superblock
// copy: with 1 KiB blocks and clusters, group 0 starts at block 0 and its superblock is block 1).
uint64_t ExtVolume::descriptorBlock(uint64_t group) const {
    // The superblock starts at byte 1024: block 1 with 1 KiB blocks, block 0 with larger ones.
    const uint64_t superblockBlock = ext::kSuperblockOffset / blockSize_;
    uint64_t perBlock = blockSize_ / descriptorSize_;
    uint64_t tableBlock = group / perBlock;
    // With 4 KiB blocks and 64-byte descriptors a block describes 64 groups, so group 130 is in
    // table block 2, at block 0 + 1 + 2 = 3.
    if (!(incompat_ & ext::kIncompatMetaBg) || tableBlock < firstMetaBg_) return superblockBlock + 1 + tableBlock;
    // In the same example under meta_bg, table block 2 starts at group 128, which under
    // sparse_super has no superblock copy, so it lies at 128 * blocksPerGroup_.
    uint64_t firstGroup = tableBlock * perBlock;
    uint64_t skip = groupHasSuperblock(firstGroup) ? 1 : 0;
    if (firstGroup == 0 && firstDataBlock_ == 0 && superblockBlock == 1) ++skip;
    return firstDataBlock_ + firstGroup * blocksPerGroup_ + skip;
}

// Looks in the table set used last, then in those already read, and only then at the disk. A whole
// descriptor block is decoded at once, so neighbouring groups cost no further reads.
bool ExtVolume::locateInodeTable(uint64_t group, uint64_t &firstBlock) const {
    const uint64_t perBlock = blockSize_ / descriptorSize_;
    const uint64_t index = group / perBlock;
    if (!lastTables_ || lastTablesIndex_ != index) {
        auto found = inodeTables_.find(index);
        if (found == inodeTables_.end()) {
            std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize_]);
            // Every group of one descriptor block leads to the same block number, so the group
            // asked for serves as well as the first.
            if (!readBlock(descriptorBlock(group), block.get())) return false;
            std::vector<GroupTable> tables(perBlock);
            // The last descriptor block may describe fewer groups than it has room for: of 100
            // groups at 64 per block, the second block fills 36 entries and the rest keep their
            // defaults.
            for (uint64_t i = 0; i < perBlock && index * perBlock + i < groupCount_; ++i) {
                const uint8_t *descriptor = block.get() + i * descriptorSize_;
                tables[i].firstBlock = load32(descriptor + ext::kGdInodeTableLo);
                if (descriptorSize_ >= ext::kGroupDescriptorSize64)
                    tables[i].firstBlock |= static_cast<uint64_t>(load32(descriptor + ext::kGdInodeTableHi)) << 32;
                // The checksum covers the whole descriptor; the fields read lie in its first 64 bytes.
                tables[i].checksumMatches =
                    checksums_.descriptorMatches(static_cast<uint32_t>(index * perBlock + i), descriptor, descriptorSize_);
            }
            found = inodeTables_.emplace(index, std::move(tables)).first;
        }
        lastTables_ = &found->second;
        lastTablesIndex_ = index;
    }
    // Each group's entry is checked when it is used: a damaged descriptor fails only its own group.
    const GroupTable &entry = (*lastTables_)[group % perBlock];
    if (!entry.checksumMatches)
        return fail("group descriptor %llu (in block %llu) fails its checksum", static_cast<unsigned long long>(group),
                    static_cast<unsigned long long>(descriptorBlock(group)));
    const uint64_t table = entry.firstBlock;
    // Rounded up to whole blocks: 8192 inodes of 256 bytes take 512 blocks of 4 KiB.
    uint64_t tableBlocks = (static_cast<uint64_t>(inodesPerGroup_) * inodeSize_ + blockSize_ - 1) / blockSize_;
    // The whole table must fit, not just its start. The test against blockCount_ comes first so
    // that the subtraction cannot wrap.
    if (table < firstDataBlock_ || table >= blockCount_ || tableBlocks > blockCount_ - table)
        return fail("the inode table of group %llu lies outside the file system", static_cast<unsigned long long>(group));
    firstBlock = table;
    return true;
}

// Inode numbers start at 1, hence the subtractions. With 8192 inodes of 256 bytes per group and 4
// KiB blocks, inode 8210 is index 17 of group 1: byte 4352 of the table, which is its second block
// at offset 256.
bool ExtVolume::locateInode(uint32_t number, uint64_t &block, uint32_t &offsetInBlock) const {
    if (number == 0 || number > inodeCount_) return fail("inode %u does not exist", number);
    uint64_t group = (number - 1) / inodesPerGroup_;
    uint64_t byte = static_cast<uint64_t>((number - 1) % inodesPerGroup_) * inodeSize_;
    uint64_t table = 0;
    if (!locateInodeTable(group, table)) return false;
    // Inode sizes are powers of two no larger than a block, so a record stays inside its block.
    block = table + byte / blockSize_;
    offsetInBlock = static_cast<uint32_t>(byte % blockSize_);
    return true;
}

// The checksum result is remembered with the kept block, but the record is decoded on every call.
// The local pointer to the block keeps the record's bytes alive until decoding ends.
bool ExtVolume::readInode(uint32_t number, Inode &inode) const {
    uint64_t block = 0;
    uint32_t offset = 0;
    if (!locateInode(number, block, offset)) return false;
    HeldBlock table = metadataBlock(block);
    if (!table) return false;
    // A record's checksum is checked once while its block stays kept.
    std::vector<bool> &passed = table->recordsPassed;
    // One flag per record, made on first use: 16 for 4 KiB blocks of 256-byte inodes.
    if (passed.empty()) passed.resize(blockSize_ / inodeSize_);
    const uint8_t *record = table->bytes.get() + offset;
    if (!passed[offset / inodeSize_]) {
        // A failure is not remembered, so the record is checked again, and refused again, on the
        // next call.
        if (!recordMatches(number, record, block)) return false;
        passed[offset / inodeSize_] = true;
    }
    return decodeCheckedRecord(number, record, inode);
}

// The block number serves only the message.
bool ExtVolume::recordMatches(uint32_t number, const uint8_t *record, uint64_t block) const {
    return checksums_.inodeMatches(number, record, inodeSize_) ||
           fail("inode %u (in block %llu) fails its checksum", number, static_cast<unsigned long long>(block));
}

// For a record the caller already has in memory; its checksum is checked on each call, with no
// flag kept.
bool ExtVolume::decodeRecord(uint32_t number, const uint8_t *record, uint64_t block, Inode &inode) const {
    return recordMatches(number, record, block) && decodeCheckedRecord(number, record, inode);
}

// The record must hold inodeSize_ bytes and have had its checksum checked. The size is bounded
// here so that later reads never need a logical block beyond what the mapping can address.
bool ExtVolume::decodeCheckedRecord(uint32_t number, const uint8_t *record, Inode &inode) const {
    if (!decodeInode(number, record, inodeSize_, inode)) return false;
    // Extents and inline data address 2^32 logical blocks; a block map 12 direct blocks and three
    // trees of pointers below them.
    uint64_t blocks = kLogicalBlockLimit;
    if (!inode.hasExtents() && !inode.hasInlineData()) {
        uint64_t perBlock = blockSize_ / ext::kBlockPointerSize;
        // With 1 KiB blocks a pointer block holds 256 entries: 12 + 256 + 65536 + 16777216 =
        // 16843020 blocks. From 8 KiB blocks on, the three trees could address more than 2^32
        // blocks, and the limit applies instead.
        blocks = std::min(blocks, ext::kBlockMapDirect + perBlock + perBlock * perBlock + perBlock * perBlock * perBlock);
    }
    // At most 2^32 blocks of 2^16 bytes, so the product stays within 2^48.
    uint64_t capacity = blocks * blockSize_;
    if (inode.size > capacity)
        return fail("inode %u: size %llu is larger than the %llu bytes its blocks can hold", number,
                    static_cast<unsigned long long>(inode.size), static_cast<unsigned long long>(capacity));
    return true;
}

}  // namespace qzdc
