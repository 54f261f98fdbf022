/*
 * Builds a search's linked records in pooled slabs and trims the list at the end. Both append
 * calls get their place from grow(), which takes a slab when the last is full; finish() then moves
 * the leftover records out, so adding must be over by then.
 */
#include "service/entry_chain.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qzdc {

static_assert(sizeof(NvrEntryInfo) == sizeof(NvrFindEntry::data), "a record's data is one NvrEntryInfo");

EntryChain::~EntryChain() {
    for (RecordSlab *slab : slabs_) RecordPool::shared().giveBack(slab);
}

// The records stay where they are, so the copied first and last pointers remain right; the source
// is emptied so that no slab is given back twice.
EntryChain::EntryChain(EntryChain &&other) noexcept
    : slabs_(std::move(other.slabs_)), tail_(std::move(other.tail_)), count_(other.count_), first_(other.first_),
      last_(other.last_) {
    other.slabs_.clear();
    other.count_ = 0;
    other.first_ = other.last_ = nullptr;
}

NvrFindEntry &EntryChain::grow() {
    if (count_ == slabs_.size() * kSlab) {
        slabs_.reserve(slabs_.size() + 1);  // so that the slab taken next cannot be lost
        slabs_.push_back(RecordPool::shared().take());
    }
    NvrFindEntry &entry = slabs_.back()->records[count_++ % kSlab];
    entry.link = nullptr;
    if (last_) last_->link = &entry;
    else first_ = &entry;
    last_ = &entry;
    return entry;
}

// Every byte of a record is written: a slab from the pool still holds an earlier search's records.
void EntryChain::append(const NvrEntryInfo &info) { std::memcpy(grow().data, &info, sizeof info); }

// The reference is good until finish(), which may move the record.
NvrEntryInfo &EntryChain::appendNamed(const char *name, size_t nameLength) {
    NvrEntryInfo *info = new (grow().data) NvrEntryInfo();
    std::memcpy(info->name, name, std::min(nameLength, sizeof info->name - 1));
    return *info;
}

void EntryChain::finish() {
    const size_t inTail = count_ % kSlab;
    if (inTail == 0 || tail_) return;
    tail_.reset(new NvrFindEntry[inTail]);
    RecordSlab *slab = slabs_.back();
    std::memcpy(tail_.get(), slab->records, inTail * sizeof(NvrFindEntry));
    slabs_.pop_back();
    RecordPool::shared().giveBack(slab);
    // The copied links still point into the slab given back, so they are set anew; the last is
    // null already.
    for (size_t i = 0; i + 1 < inTail; ++i) tail_[i].link = &tail_[i + 1];
    if (slabs_.empty()) first_ = &tail_[0];
    else slabs_.back()->records[kSlab - 1].link = &tail_[0];
    last_ = &tail_[inTail - 1];
}

}  // namespace qzdc
