// The NvrFindEntry records of a search, each linked to the next, kept in fixed blocks of records:
// a record never moves once appended, so its link is set as the next one arrives, and a long
// listing costs one allocation per block instead of copies of a growing array.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "qzhdc.h"

namespace qzdc {

class EntryChain {
public:
    void append(const NvrEntryInfo &info);
    bool empty() const { return last_ == nullptr; }
    // The first record; the chain must not be empty.
    const NvrFindEntry &first() const { return blocks_.front()[0]; }

private:
    static constexpr size_t kBlockRecords = 128;
    std::vector<std::unique_ptr<NvrFindEntry[]>> blocks_;
    size_t usedInLastBlock_ = kBlockRecords;
    NvrFindEntry *last_ = nullptr;
};

}  // namespace qzdc
