// The NvrFindEntry records of a search, each linked to the next. A record never moves once
// appended, so its link is set as the next one arrives: records are kept in blocks that double in
// size as the listing grows (one allocation per block, no copies of a growing array), and once the
// listing is complete the last block is cut to the records it holds, so that a search holds what
// it lists and little more.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "qzhdc.h"

namespace qzdc {

class EntryChain {
public:
    void append(const NvrEntryInfo &info);
    // Called once every record is in: gives the last block's unused room back.
    void finish();
    bool empty() const { return last_ == nullptr; }
    // The first record; the chain must not be empty.
    const NvrFindEntry &first() const { return blocks_.front().records[0]; }
    // Records allocated, used or not.
    size_t capacity() const;

private:
    static constexpr size_t kLargestBlock = 4096;
    struct Block {
        std::unique_ptr<NvrFindEntry[]> records;
        size_t size;
        size_t used;
    };
    std::vector<Block> blocks_;
    NvrFindEntry *last_ = nullptr;
};

}  // namespace qzdc
