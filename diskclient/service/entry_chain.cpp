#include "service/entry_chain.h"

#include <cstring>
#include <utility>

namespace qzdc {

void EntryChain::append(const NvrEntryInfo &info) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().size) {
        size_t size = blocks_.empty() ? 1 : blocks_.back().size * 2;
        if (size > kLargestBlock) size = kLargestBlock;
        // Records are filled as they are appended: the block is left unzeroed.
        blocks_.push_back(Block{std::unique_ptr<NvrFindEntry[]>(new NvrFindEntry[size]), size, 0});
    }
    Block &block = blocks_.back();
    NvrFindEntry *entry = &block.records[block.used++];
    static_assert(sizeof entry->data == sizeof info, "a record's data is one NvrEntryInfo");
    entry->link = nullptr;
    std::memcpy(entry->data, &info, sizeof info);
    if (last_) last_->link = entry;
    last_ = entry;
}

void EntryChain::finish() {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().size) return;
    Block &block = blocks_.back();
    std::unique_ptr<NvrFindEntry[]> exact(new NvrFindEntry[block.used]);
    std::memcpy(exact.get(), block.records.get(), block.used * sizeof(NvrFindEntry));
    for (size_t i = 0; i + 1 < block.used; ++i) exact[i].link = &exact[i + 1];
    if (blocks_.size() > 1) {
        const Block &before = blocks_[blocks_.size() - 2];
        before.records[before.used - 1].link = exact.get();
    }
    block.records = std::move(exact);
    block.size = block.used;
    last_ = &block.records[block.used - 1];
}

size_t EntryChain::capacity() const {
    size_t records = 0;
    for (const Block &block : blocks_) records += block.size;
    return records;
}

}  // namespace qzdc
