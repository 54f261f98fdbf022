// The NvrFindEntry records of a search, each linked to the next. A record never moves once the
// chain is finished. While it grows, records are kept in slabs taken from the process's record
// pool (a slab goes back there when the chain ends, for the next search to write into); once the
// listing is complete, the records of the last, partly used slab move into a block of their own,
// cut to size, so that a search holds what it lists and little more.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "qzhdc.h"
#include "service/record_pool.h"

namespace qzdc {

class EntryChain {
public:
    EntryChain() = default;
    ~EntryChain();
    EntryChain(EntryChain &&other) noexcept;
    EntryChain &operator=(EntryChain &&) = delete;
    EntryChain(const EntryChain &) = delete;
    EntryChain &operator=(const EntryChain &) = delete;

    void append(const NvrEntryInfo &info);
    // A new last record named by the `nameLength` bytes at `name` (cut to what the record holds),
    // every other byte of its data zero: the caller fills in the rest.
    NvrEntryInfo &appendNamed(const char *name, size_t nameLength);
    // Called once every record is in: gives the last slab's unused room back.
    void finish();
    bool empty() const { return first_ == nullptr; }
    // The first record; the chain must not be empty.
    const NvrFindEntry &first() const { return *first_; }
    // Records allocated, used or not.
    size_t capacity() const { return slabs_.size() * kSlab + (tail_ ? count_ - slabs_.size() * kSlab : 0); }

private:
    static constexpr size_t kSlab = RecordSlab::kRecords;
    // The new last record, linked from the one before; its data is for the caller to write.
    NvrFindEntry &grow();

    std::vector<RecordSlab *> slabs_;
    std::unique_ptr<NvrFindEntry[]> tail_;  // after finish: the records past the last full slab
    size_t count_ = 0;
    NvrFindEntry *first_ = nullptr;
    NvrFindEntry *last_ = nullptr;
};

}  // namespace qzdc
