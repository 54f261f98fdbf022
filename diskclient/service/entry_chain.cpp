#include "service/entry_chain.h"

#include <cstring>
#include <utility>

namespace qzdc {

void EntryChain::append(const NvrEntryInfo &info) {
    if (usedInLastBlock_ == kBlockRecords) {
        // Records are filled as they are appended: the block is left unzeroed.
        std::unique_ptr<NvrFindEntry[]> block(new NvrFindEntry[kBlockRecords]);
        blocks_.push_back(std::move(block));
        usedInLastBlock_ = 0;
    }
    NvrFindEntry *entry = &blocks_.back()[usedInLastBlock_++];
    static_assert(sizeof entry->data == sizeof info, "a record's data is one NvrEntryInfo");
    entry->link = nullptr;
    std::memcpy(entry->data, &info, sizeof info);
    if (last_) last_->link = entry;
    last_ = entry;
}

}  // namespace qzdc
