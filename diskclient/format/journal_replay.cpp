/*
 * Replays a journal in three passes over one log: the superblock is checked first, then the log is
 * walked to collect committed transactions in memory, then their blocks are copied into the
 * overlay. The first pass sets the log's bounds, features and checksum seed, which every later
 * step relies on. The walk must finish before any copying starts, because a revoke in a late
 * transaction cancels writes of earlier ones. All block reads share one buffer, so a pointer into
 * it shows different content after the next read. Nothing is written back to the journal.
 */
#include "format/journal_replay.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/big_endian.h"
#include "format/crc32.h"
#include "format/crc32c.h"
#include "format/journal_layout.h"
#include "format/little_endian.h"
#include "io/last_error.h"

namespace qzdc {

namespace {

// Transaction IDs wrap around: a is at least b when it lies less than half the range ahead.
bool tidAtLeast(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

// One block copy named by a descriptor block. The scan only records where the copy lies; its
// content is read, checked and unescaped when it is applied.
struct Tag {
    uint64_t block;         // on the volume
    uint64_t journalBlock;  // where its new content lies in the journal
    // Holds 16 significant bits unless the journal has version 3 tags, and means nothing when the
    // journal is not checksummed.
    uint32_t checksum;
    bool escaped;
};

struct Transaction {
    // Set before the walk reads any block of the transaction, since each header must carry this ID
    // to belong to it.
    uint32_t tid = 0;
    std::vector<Tag> tags;
    std::vector<uint64_t> revoked;
};

// The log is a ring over blocks first_ to last_ - 1, and positions move through it only by
// advance().
class Journal {
public:
    Journal(JournalBlocks &blocks, uint32_t blockSize) : blocks_(blocks), blockSize_(blockSize), buffer_(blockSize) {}

    bool loadSuperblock();
    // A start of 0 means there is no log to replay. Block 0 is the superblock, so it can't be a
    // real log position.
    bool clean() const { return start_ == 0; }
    bool scan(std::vector<Transaction> &committed, JournalReplay &replay);
    bool apply(const std::vector<Transaction> &committed, uint64_t volumeBlocks, BlockOverlay &overlay,
               JournalReplay &replay);
    bool fastCommitsFollow(uint32_t nextTid);

private:
    bool read(uint64_t number) {
        return blocks_.read(number, buffer_.data()) ||
               fail("cannot read block %llu of the journal", static_cast<unsigned long long>(number));
    }
    // Expects `at` inside the ring. Reducing `by` first means one subtraction is enough to wrap:
    // with first_ 1 and last_ 101, going 3 on from block 99 gives 102, which becomes 2 (99, 100,
    // 1, 2).
    uint64_t advance(uint64_t at, uint64_t by) const {
        at += by % (last_ - first_);
        return at >= last_ ? at - (last_ - first_) : at;
    }
    bool checksummed() const { return (incompat_ & (jbd2::kIncompatCsumV2 | jbd2::kIncompatCsumV3)) != 0; }
    bool tailMatches(const uint8_t *block) const;
    bool commitMatches(const uint8_t *block, uint32_t crcSum) const;
    unsigned tagBytes() const;
    void readDescriptor(uint64_t at, Transaction &t, std::string &damage) const;
    void readRevoke(uint64_t at, Transaction &t, std::string &damage) const;

    JournalBlocks &blocks_;
    uint32_t blockSize_;
    // Exactly one block, overwritten by every read.
    std::vector<uint8_t> buffer_;
    // last_ is one past the log's end, and excludes the fast-commit area when there is one.
    uint64_t first_ = 0, last_ = 0, start_ = 0;
    uint32_t sequence_ = 0;
    uint32_t compat_ = 0, incompat_ = 0;
    // CRC-32C of the journal's UUID, from which the checksums of log blocks continue; a block from
    // a journal with another UUID then fails to match.
    uint32_t seed_ = 0;
};

bool Journal::loadSuperblock() {
    // The superblock checksum covers kSbSize bytes of the buffer, so a block must hold that many;
    // a second block is needed for any log at all.
    if (blockSize_ < jbd2::kSbSize || blocks_.count() < 2) return fail("the journal is too small");
    if (!read(0)) return false;
    const uint8_t *sb = buffer_.data();
    uint32_t type = loadBe32(sb + jbd2::kHeaderType);
    if (loadBe32(sb + jbd2::kHeaderMagic) != jbd2::kMagic ||
        (type != jbd2::kTypeSuperblockV1 && type != jbd2::kTypeSuperblockV2))
        return fail("the journal has no superblock");
    if (loadBe32(sb + jbd2::kSbBlockSize) != blockSize_)
        return fail("the journal's block size %u is not the volume's", loadBe32(sb + jbd2::kSbBlockSize));
    uint64_t length = loadBe32(sb + jbd2::kSbMaxLength);
    first_ = loadBe32(sb + jbd2::kSbFirst);
    start_ = loadBe32(sb + jbd2::kSbStart);
    sequence_ = loadBe32(sb + jbd2::kSbSequence);
    // The log may be shorter than its file but not longer, which keeps every ring position within
    // the blocks that can be read.
    if (length > blocks_.count()) return fail("the journal is longer than its file");
    if (first_ == 0 || first_ >= length) return fail("the journal's first log block %llu is invalid",
                                                     static_cast<unsigned long long>(first_));
    last_ = length;
    // A version 1 superblock has no feature fields, so both sets stay 0: short tags, 4-byte revoke
    // records and no checksums.
    if (type == jbd2::kTypeSuperblockV2) {
        compat_ = loadBe32(sb + jbd2::kSbFeatureCompat);
        incompat_ = loadBe32(sb + jbd2::kSbFeatureIncompat);
    }
    // An unknown incompatible feature could change how blocks are laid out, so the journal is
    // refused rather than misread. Unknown compatible features are let through.
    if (incompat_ & ~jbd2::kIncompatKnown) return fail("the journal uses unknown features (0x%x)", incompat_ & ~jbd2::kIncompatKnown);
    if ((incompat_ & jbd2::kIncompatCsumV2) && (incompat_ & jbd2::kIncompatCsumV3))
        return fail("the journal claims checksums of versions 2 and 3 at once");
    if (checksummed()) {
        if (sb[jbd2::kSbChecksumType] != jbd2::kChecksumTypeCrc32c)
            return fail("the journal's checksum type %u is unknown", sb[jbd2::kSbChecksumType]);
        // The checksum is computed with its own field as zero. Clearing it in a copy leaves the
        // buffer as it was read.
        uint8_t copy[jbd2::kSbSize];
        std::copy(sb, sb + jbd2::kSbSize, copy);
        std::fill(copy + jbd2::kSbChecksum, copy + jbd2::kSbChecksum + 4, 0);
        if (crc32c(~0u, copy, sizeof copy) != loadBe32(sb + jbd2::kSbChecksum))
            return fail("the journal superblock fails its checksum");
        seed_ = crc32c(~0u, sb + jbd2::kSbUuid, 16);
    }
    // The fast-commit area is cut from the end of the log. With first_ 1, length 1024 and a size
    // field of 0, the default 256 applies: last_ becomes 768, the log is blocks 1 to 767 and fast
    // commits begin at 768.
    if (incompat_ & jbd2::kIncompatFastCommit) {
        uint64_t fastBlocks = loadBe32(sb + jbd2::kSbFastCommitBlocks);
        if (fastBlocks == 0) fastBlocks = jbd2::kDefaultFastCommitBlocks;
        if (fastBlocks >= last_ - first_) return fail("the journal's fast-commit area leaves no room for its log");
        last_ -= fastBlocks;
    }
    // Checked after last_ has been shortened, so a start inside the fast-commit area is refused
    // too.
    if (start_ != 0 && (start_ < first_ || start_ >= last_))
        return fail("the journal's log starts outside it, at block %llu", static_cast<unsigned long long>(start_));
    return true;
}

// Descriptor and revoke blocks of checksummed journals end in a CRC-32C of the rest.
bool Journal::tailMatches(const uint8_t *block) const {
    size_t covered = blockSize_ - jbd2::kBlockTailSize;
    uint32_t crc = crc32c(seed_, block, covered);
    // The checksum's own four bytes count as zeros, so they are fed in after the covered part
    // instead of being left out.
    static const uint8_t zeros[jbd2::kBlockTailSize] = {};
    return crc32c(crc, zeros, sizeof zeros) == loadBe32(block + covered);
}

bool Journal::commitMatches(const uint8_t *block, uint32_t crcSum) const {
    // The version 1 sum covers the transaction's descriptor and data blocks, gathered by scan() in
    // crcSum. A commit block with all three checksum fields zero carries no sum and is accepted.
    if (compat_ & jbd2::kCompatChecksum) {
        uint8_t type = block[jbd2::kCommitChecksumType], size = block[jbd2::kCommitChecksumSize];
        uint32_t stored = loadBe32(block + jbd2::kCommitChecksum);
        bool sums = type == jbd2::kChecksumTypeCrc32 && size == jbd2::kCrc32ChecksumSize && stored == crcSum;
        bool none = type == 0 && size == 0 && stored == 0;
        if (!sums && !none) return false;
    }
    if (!checksummed()) return true;
    // The commit block's own checksum is taken in three pieces, with zeros in place of the stored
    // value.
    uint32_t crc = crc32c(seed_, block, jbd2::kCommitChecksum);
    static const uint8_t zeros[4] = {};
    crc = crc32c(crc, zeros, sizeof zeros);
    crc = crc32c(crc, block + jbd2::kCommitChecksum + 4, blockSize_ - jbd2::kCommitChecksum - 4);
    return crc == loadBe32(block + jbd2::kCommitChecksum);
}

// The UUID that may follow a tag is not included. A 64-bit journal with version 2 checksums has
// tags of 8 + 4 + 2 = 14 bytes; version 3 tags are 16 whether or not the journal is 64-bit.
unsigned Journal::tagBytes() const {
    if (incompat_ & jbd2::kIncompatCsumV3) return jbd2::kTag3Size;
    unsigned size = jbd2::kTagSize32;
    if (incompat_ & jbd2::kIncompat64Bit) size += 4;
    if (incompat_ & jbd2::kIncompatCsumV2) size += 2;
    return size;
}

// The tags of the descriptor block at `at` (in buffer_); their data blocks follow it in the log.
void Journal::readDescriptor(uint64_t at, Transaction &t, std::string &damage) const {
    const uint8_t *block = buffer_.data();
    const size_t end = blockSize_ - (checksummed() ? jbd2::kBlockTailSize : 0);
    const unsigned tagSize = tagBytes();
    uint64_t next = at;
    // Ends at the last-tag flag or where no whole tag fits before the checksum tail. With 16-byte
    // tags, a first tag at 12 followed by its UUID puts the second at 44, and if that one shares
    // the UUID the third is at 60.
    for (size_t p = jbd2::kHeaderSize; p + tagSize <= end;) {
        const uint8_t *tag = block + p;
        uint16_t flags = loadBe16(tag + jbd2::kTagFlags);
        Tag entry;
        entry.block = loadBe32(tag + jbd2::kTagBlock);
        if (incompat_ & jbd2::kIncompat64Bit) entry.block |= static_cast<uint64_t>(loadBe32(tag + jbd2::kTagBlockHigh)) << 32;
        entry.checksum = (incompat_ & jbd2::kIncompatCsumV3) ? loadBe32(tag + jbd2::kTag3Checksum)
                                                              : loadBe16(tag + jbd2::kTagChecksum);
        entry.escaped = (flags & jbd2::kFlagEscape) != 0;
        // The tags carry no journal position: the first belongs to the block right after the
        // descriptor, the second to the next, wrapping at the log's end.
        next = advance(next, 1);
        entry.journalBlock = next;
        t.tags.push_back(entry);
        // Each tag takes a log block and the descriptor takes another, so a real transaction has
        // fewer tags than the log has blocks. The count runs over all descriptors of the
        // transaction, which also bounds the memory used.
        if (t.tags.size() >= last_ - first_) {
            damage = "transaction " + std::to_string(t.tid) + " is longer than the journal";
            return;
        }
        p += tagSize;
        if (!(flags & jbd2::kFlagSameUuid)) p += jbd2::kTagUuidSize;
        if (flags & jbd2::kFlagLastTag) break;
    }
}

void Journal::readRevoke(uint64_t at, Transaction &t, std::string &damage) const {
    const uint8_t *block = buffer_.data();
    uint32_t used = loadBe32(block + jbd2::kRevokeCount);
    size_t room = blockSize_ - (checksummed() ? jbd2::kBlockTailSize : 0);
    unsigned recordSize = (incompat_ & jbd2::kIncompat64Bit) ? 8 : 4;
    // The byte count includes the header, so an empty revoke block says 16. With 8-byte records,
    // 32 means two records, at 16 and 24.
    if (used < jbd2::kRevokeRecords || used > room) {
        damage = "revoke block " + std::to_string(at) + " claims " + std::to_string(used) + " bytes";
        return;
    }
    for (size_t p = jbd2::kRevokeRecords; p + recordSize <= used; p += recordSize)
        t.revoked.push_back(recordSize == 8 ? loadBe64(block + p) : loadBe32(block + p));
}

// Walks the log from its start while the blocks carry the expected transaction ID, and keeps the
// transactions whose commit block was found and passed its checks. A failed commit ends the log
// there (a commit torn by the power cut); damage inside a committed transaction fails the replay,
// unless its commit time runs backwards, which marks it as a stale leftover of an older log.
bool Journal::scan(std::vector<Transaction> &committed, JournalReplay &replay) {
    Transaction current;
    current.tid = sequence_;
    replay.firstTid = sequence_;
    std::string damage;
    uint32_t crcSum = ~0u;
    uint64_t lastCommitTime = 0;
    uint64_t at = start_;
    // At most one lap of the ring. Data blocks are added to the count below, so a log without an
    // end can't be walked twice.
    for (uint64_t visited = 0; visited < last_ - first_; ++visited) {
        if (!read(at)) return false;
        const uint8_t *block = buffer_.data();
        // A block without the magic number or with another ID, such as one left from an earlier
        // lap, ends the log. Whatever was gathered for the unfinished transaction is dropped.
        if (loadBe32(block + jbd2::kHeaderMagic) != jbd2::kMagic || loadBe32(block + jbd2::kHeaderSequence) != current.tid)
            break;
        uint32_t type = loadBe32(block + jbd2::kHeaderType);
        if (type == jbd2::kTypeDescriptor) {
            // Damage is only noted here, because it matters only if a valid commit follows; a
            // transaction cut off at the end of the log may well be half written.
            if (checksummed() && !tailMatches(block) && damage.empty())
                damage = "descriptor block " + std::to_string(at) + " fails its checksum";
            size_t before = current.tags.size();
            readDescriptor(at, current, damage);
            if (compat_ & jbd2::kCompatChecksum) {
                // Must come before the data blocks are read, since `block` points into the buffer
                // they overwrite.
                crcSum = crc32BigEndian(crcSum, block, blockSize_);
                for (size_t i = before; i < current.tags.size(); ++i) {
                    if (!read(current.tags[i].journalBlock)) return false;
                    crcSum = crc32BigEndian(crcSum, buffer_.data(), blockSize_);
                }
            }
            uint64_t described = current.tags.size() - before;
            visited += described;
            // A descriptor at block 10 with three tags has its data in 11 to 13, so the next
            // header is looked for at 14.
            at = advance(at, 1 + described);
            continue;
        }
        if (type == jbd2::kTypeRevoke) {
            if (checksummed() && !tailMatches(block) && damage.empty())
                damage = "revoke block " + std::to_string(at) + " fails its checksum";
            readRevoke(at, current, damage);
            at = advance(at, 1);
            continue;
        }
        if (type != jbd2::kTypeCommit) break;  // not a block of this log: its end

        uint64_t commitTime = loadBe64(block + jbd2::kCommitSeconds);
        // The first transaction has no earlier commit time to compare with, and equal times are
        // not stale.
        bool stale = !committed.empty() && commitTime < lastCommitTime;
        if (!commitMatches(block, crcSum)) {
            // The transactions before this one are still replayed; a stale leftover ends the log
            // without being reported as torn.
            replay.tornCommit = !stale;
            break;
        }
        if (!damage.empty()) {
            if (stale) break;
            return fail("the journal is damaged: %s (transaction %u)", damage.c_str(), current.tid);
        }
        lastCommitTime = commitTime;
        committed.push_back(std::move(current));
        current = Transaction();
        // The expected ID comes from the stored transaction, as `current` has just been moved from
        // and reset.
        current.tid = committed.back().tid + 1;
        crcSum = ~0u;
        at = advance(at, 1);
    }
    return true;
}

// Writes the committed transactions into the overlay in order, skipping each block that the same
// or a later transaction revoked.
bool Journal::apply(const std::vector<Transaction> &committed, uint64_t volumeBlocks, BlockOverlay &overlay,
                    JournalReplay &replay) {
    // Keeping only the latest ID is enough, because a revoke cancels every write up to and
    // including its own transaction.
    std::unordered_map<uint64_t, uint32_t> revoked;  // block -> the latest transaction revoking it
    for (const Transaction &t : committed)
        for (uint64_t block : t.revoked) {
            auto found = revoked.find(block);
            if (found == revoked.end()) revoked.emplace(block, t.tid);
            else if (tidAtLeast(t.tid, found->second)) found->second = t.tid;
        }
    for (const Transaction &t : committed) {
        for (const Tag &tag : t.tags) {
            auto found = revoked.find(tag.block);
            // If transaction 7 writes block 500, 8 revokes it and 9 writes it again, the copy from
            // 7 is skipped and the one from 9 is used. This test comes before the range and
            // checksum checks, so a bad copy of a revoked block does not fail the replay.
            if (found != revoked.end() && tidAtLeast(found->second, t.tid)) {
                ++replay.blocksRevoked;
                continue;
            }
            if (tag.block >= volumeBlocks)
                return fail("the journal is damaged: transaction %u writes block %llu, outside the volume", t.tid,
                            static_cast<unsigned long long>(tag.block));
            if (!read(tag.journalBlock)) return false;
            if (checksummed()) {
                // The transaction ID, in big-endian order, goes into the checksum ahead of the
                // data, which ties the copy to its transaction.
                uint8_t tid[4] = {static_cast<uint8_t>(t.tid >> 24), static_cast<uint8_t>(t.tid >> 16),
                                  static_cast<uint8_t>(t.tid >> 8), static_cast<uint8_t>(t.tid)};
                uint32_t crc = crc32c(crc32c(seed_, tid, sizeof tid), buffer_.data(), blockSize_);
                // Older tags have room for only the low 16 bits: 0x1234ABCD is compared as 0xABCD.
                if (!(incompat_ & jbd2::kIncompatCsumV3)) crc &= 0xFFFF;
                if (crc != tag.checksum)
                    return fail("the journal is damaged: journal block %llu, the copy of block %llu in transaction %u, "
                                "fails its checksum",
                                static_cast<unsigned long long>(tag.journalBlock),
                                static_cast<unsigned long long>(tag.block), t.tid);
            }
            if (tag.escaped) {
                // Puts back the journal's magic number, which the log stores as zeros so that data
                // is not taken for a header. It must follow the checksum test, which covers the
                // block as stored.
                buffer_[0] = 0xC0, buffer_[1] = 0x3B, buffer_[2] = 0x39, buffer_[3] = 0x98;
            }
            overlay.put(tag.block, buffer_.data());
            ++replay.blocksWritten;
        }
        ++replay.transactions;
    }
    return true;
}

// Whether the fast-commit area opens with fast commits that follow transaction nextTid - 1.
bool Journal::fastCommitsFollow(uint32_t nextTid) {
    if (!(incompat_ & jbd2::kIncompatFastCommit)) return false;
    // Looks at no more than the first two blocks of the area, which starts where the log ends. A
    // read failure counts as no fast commits and does not fail the replay.
    for (uint64_t at = last_; at < last_ + 2 && at < blocks_.count(); ++at) {
        if (!blocks_.read(at, buffer_.data())) return false;
        const uint8_t *tag = buffer_.data();
        // Unlike the rest of the journal, these records are little-endian. The length test makes
        // sure the record's value reaches past its transaction ID.
        if (load16(tag + jbd2::kFcTag) == jbd2::kFcTagHead && load16(tag + jbd2::kFcLength) >= 8 &&
            load32(tag + jbd2::kFcValue + jbd2::kFcHeadTid) == nextTid)
            return true;
    }
    return false;
}

}  // namespace

bool replayJournal(JournalBlocks &journal, uint32_t blockSize, uint64_t volumeBlocks, BlockOverlay &overlay,
                   JournalReplay &replay) {
    replay = JournalReplay();
    Journal log(journal, blockSize);
    if (!log.loadSuperblock()) return false;
    // A journal with nothing to replay succeeds with all results at their defaults, and its
    // fast-commit area is not looked at.
    if (log.clean()) return true;
    std::vector<Transaction> committed;
    if (!log.scan(committed, replay) || !log.apply(committed, volumeBlocks, overlay, replay)) return false;
    // IDs in the log are consecutive, so this sum is the one after the last replayed: a first ID
    // of 40 and 3 transactions give 43.
    replay.fastCommitsSkipped = log.fastCommitsFollow(replay.firstTid + replay.transactions);
    return true;
}

}  // namespace qzdc
