// The library's handles: 32-bit values, never 0, handed out in turn from one counter. A closed
// handle's value comes back only after every other value has been handed out (2^32 - 1 opens
// later), so a stale or made-up handle is refused instead of reaching another object. Each handle
// also records its kind: a file call on a search handle is refused too.
//
// An object is held by shared ownership: a call on one thread keeps its object alive even when
// another thread closes the handle meanwhile.
//
// Where a handle is kept: most handles live in a slot of their own, picked by the value, which a
// call finds and holds with one atomic step on a word that holds the value and the count of its
// users, without a lock (a file read is a call like any other, made thousands of times a second
// per handle). A value whose slot is taken by a handle still open goes into maps spread over
// shards by value, each with its own lock. Both keep threads on different handles apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qzdc {

enum class HandleKind : uint8_t { Disk = 1, Search, File };

class HandleTable {
    struct Slot;
    // What keeps a Use's object: a user of its slot, or a share of it from a map.
    struct Hold {
        Slot *slot = nullptr;
        std::shared_ptr<void> shared;
        void release();
    };

public:
    // The most handles open at once.
    static constexpr size_t kMaxOpen = size_t(1) << 24;

    HandleTable() = default;
    HandleTable(const HandleTable &) = delete;
    HandleTable &operator=(const HandleTable &) = delete;

    // The process's table. It is never destroyed, so that a call made while the process exits
    // still meets a working table.
    static HandleTable &instance();

    // 0 (with the reason) when kMaxOpen handles are open.
    uint32_t add(HandleKind kind, std::shared_ptr<void> object);
    // Null (with the reason) when the handle is not open or of another kind.
    std::shared_ptr<void> find(uint32_t handle, HandleKind kind) const;
    bool remove(uint32_t handle);

    template <class T>
    std::shared_ptr<T> get(uint32_t handle) const {
        return std::static_pointer_cast<T>(find(handle, T::kKind));
    }

    // The object of an open handle of T's kind, held for as long as the Use lives (one call);
    // no object (with the reason) when the handle is not open or of another kind.
    template <class T>
    class Use {
    public:
        Use(const HandleTable &table, uint32_t handle) : object_(static_cast<T *>(table.hold(handle, T::kKind, hold_))) {}
        ~Use() { hold_.release(); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        T *operator->() const { return object_; }
        explicit operator bool() const { return object_ != nullptr; }

    private:
        Hold hold_;
        T *object_;
    };

private:
    // A slot's word: the handle's value in the high half; a closed mark; below it the users (1 for
    // the open handle itself, 1 more per call under way). 0 is a free slot.
    static constexpr uint64_t kClosed = uint64_t(1) << 31;
    static constexpr uint64_t kUsers = kClosed - 1;
    static constexpr uint64_t kTaken = kClosed;  // being filled by an add: no value yet
    static uint32_t valueOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

    // One handle, on a cache line of its own so that threads on neighbouring handles never share one.
    struct alignas(64) Slot {
        std::atomic<uint64_t> word{0};
        HandleKind kind = HandleKind::Disk;
        std::shared_ptr<void> object;  // written before the value is published, reset after the last user
        // Takes one more user for the handle; false when the slot holds another value or is closed.
        bool take(uint32_t handle) {
            uint64_t now = word.load(std::memory_order_relaxed);
            do {
                if (valueOf(now) != handle || (now & kClosed) || (now & kUsers) == 0) return false;
            } while (!word.compare_exchange_weak(now, now + 1, std::memory_order_acquire, std::memory_order_relaxed));
            return true;
        }
        // Gives one user up; the last one lets the object go and frees the slot.
        void drop() {
            if ((word.fetch_sub(1, std::memory_order_acq_rel) & kUsers) == 1) letGo();
        }
        void letGo();
    };
    static constexpr uint32_t kSlots = 1024;
    Slot &slotOf(uint32_t handle) const { return slots_[handle % kSlots]; }

    // The object of an open handle of this kind, kept by `hold`; null (with the reason) otherwise.
    // Defined here for the handles in their own slot, the calls made most often.
    void *hold(uint32_t handle, HandleKind kind, Hold &hold) const {
        Slot &slot = slotOf(handle);
        if (handle != 0 && slot.take(handle)) {
            if (slot.kind == kind) {
                hold.slot = &slot;
                return slot.object.get();
            }
            slot.drop();
            return notOfKind(handle);
        }
        return holdFromMap(handle, kind, hold);
    }
    void *holdFromMap(uint32_t handle, HandleKind kind, Hold &hold) const;
    static void *notOfKind(uint32_t handle);
    bool isOpen(uint32_t handle) const;

    struct Entry {
        HandleKind kind;
        std::shared_ptr<void> object;
    };
    // Consecutive handles land in different shards, each on its own cache line.
    struct alignas(64) Shard {
        mutable std::mutex lock;
        std::unordered_map<uint32_t, Entry> entries;
    };
    static constexpr uint32_t kShards = 16;
    const Shard &shardOf(uint32_t handle) const { return shards_[handle % kShards]; }
    Shard &shardOf(uint32_t handle) { return shards_[handle % kShards]; }

    alignas(64) std::atomic<uint32_t> last_{0};  // the value handed out last
    std::atomic<size_t> open_{0};
    mutable Slot slots_[kSlots];
    Shard shards_[kShards];
};

inline void HandleTable::Hold::release() {
    if (slot) slot->drop();
}

}  // namespace qzdc
