// Replay of a JBD2 journal into memory, as the recovery pass of the file system's checker does it,
// but into a BlockOverlay instead of onto the disk: the transactions that were fully committed,
// in order, less the blocks that a later committed transaction revoked.
#pragma once

#include <cstdint>
#include <string>

#include "format/block_overlay.h"

namespace qzdc {

// The journal's blocks by their number inside the journal (0 is its superblock).
class JournalBlocks {
public:
    virtual ~JournalBlocks() = default;
    virtual uint64_t count() const = 0;
    // Reads blockSize bytes; false (with the reason) when the block cannot be read.
    virtual bool read(uint64_t number, uint8_t *buffer) = 0;
};

struct JournalReplay {
    uint32_t transactions = 0;  // committed transactions replayed
    uint32_t firstTid = 0;
    uint64_t blocksWritten = 0;  // tags replayed (a block written twice counts twice)
    uint64_t blocksRevoked = 0;  // tags skipped because a later transaction revoked the block
    bool tornCommit = false;     // the log ended in a commit block that failed its check
    // Set when the journal holds fast commits after its last full commit, which are not replayed.
    bool fastCommitsSkipped = false;
};

// Replays the journal of a file system of `volumeBlocks` blocks of `blockSize` bytes into
// `overlay` (which must be empty and of that block size). False, with the reason, when the journal
// is damaged or of a kind this reader does not know; the overlay then holds nothing usable.
bool replayJournal(JournalBlocks &journal, uint32_t blockSize, uint64_t volumeBlocks, BlockOverlay &overlay,
                   JournalReplay &replay);

}  // namespace qzdc
