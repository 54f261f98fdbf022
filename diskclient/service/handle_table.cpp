/*
 * Gives objects their handles, finds them again and lets them go when the last user is done. add()
 * publishes an object in the slot its value picks, or in a shard's map when that slot is busy;
 * lookups and remove() try the slot first, then the map. A slot's word decides who may touch its
 * other fields: they change only before the value is published or after the last user has gone.
 */
#include "service/handle_table.h"

#include "io/last_error.h"

namespace qzdc {

namespace {
// Never destroyed: a host may close its handles from its own exit handlers, after this library's
// static objects are gone.
HandleTable *const table = new HandleTable;
}  // namespace

HandleTable &HandleTable::instance() { return *table; }

// The object goes first: once the word is 0, another add() may claim the slot and fill it.
void HandleTable::Slot::letGo() {
    object.reset();
    word.store(0, std::memory_order_release);
}

bool HandleTable::isOpen(uint32_t handle) const {
    if (valueOf(slotOf(handle).word.load(std::memory_order_acquire)) == handle) return true;
    const Shard &shard = shardOf(handle);
    std::lock_guard<std::mutex> hold(shard.lock);
    return shard.entries.count(handle) != 0;
}

uint32_t HandleTable::add(HandleKind kind, std::shared_ptr<void> object) {
    // Counted before the limit is tested, so adds on several threads cannot pass it together.
    if (open_.fetch_add(1) >= kMaxOpen) {
        open_.fetch_sub(1);
        return failWith(0u, "too many open handles (%u)", static_cast<unsigned>(kMaxOpen));
    }
    try {
        // After 2^32 values the counter comes round: 0 and the values still open are passed over.
        for (;;) {
            uint32_t handle = last_.fetch_add(1) + 1;
            if (handle == 0 || isOpen(handle)) continue;
            Slot &slot = slotOf(handle);
            uint64_t free = 0;
            // Handles 5 and 1029 both pick slot 5 (1029 % 1024); while 5 is open, 1029 goes to the
            // map.
            if (slot.word.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) {
                slot.kind = kind;
                slot.object = std::move(object);
                slot.word.store(uint64_t(handle) << 32 | 1, std::memory_order_release);
                return handle;
            }
            Shard &shard = shardOf(handle);
            std::lock_guard<std::mutex> hold(shard.lock);
            shard.entries.emplace(handle, Entry{kind, std::move(object)});
            return handle;
        }
    } catch (...) {
        open_.fetch_sub(1);
        throw;
    }
}

void *HandleTable::notOfKind(uint32_t handle) {
    return failWith(nullptr, "0x%08x is not an open handle of this kind", handle);
}

void *HandleTable::holdFromMap(uint32_t handle, HandleKind kind, Hold &hold) const {
    const Shard &shard = shardOf(handle);
    std::lock_guard<std::mutex> lock(shard.lock);
    auto it = shard.entries.find(handle);
    if (it == shard.entries.end() || it->second.kind != kind) return notOfKind(handle);
    // Copied under the lock, so a close right after cannot destroy the object.
    hold.shared = it->second.object;
    return hold.shared.get();
}

std::shared_ptr<void> HandleTable::find(uint32_t handle, HandleKind kind) const {
    Hold held;
    void *object = hold(handle, kind, held);
    // Copied before release(), which may give up the last user and empty the slot.
    std::shared_ptr<void> shared = held.slot ? held.slot->object : held.shared;
    held.release();
    return object ? shared : nullptr;
}

bool HandleTable::remove(uint32_t handle) {
    Slot &slot = slotOf(handle);
    uint64_t now = slot.word.load(std::memory_order_relaxed);
    while (handle != 0 && valueOf(now) == handle && !(now & kClosed) && (now & kUsers) != 0) {
        // Closed, and the handle's own user given up; the last user lets the object go.
        if (slot.word.compare_exchange_weak(now, (now | kClosed) - 1, std::memory_order_acq_rel)) {
            // `now` is the word before the change. With one call under way the users fell from 2
            // to 1, and that call's drop() ends the object; with none they fell from 1 to 0, and
            // it ends here.
            if ((now & kUsers) == 1) slot.letGo();
            open_.fetch_sub(1);
            return true;
        }
    }
    std::shared_ptr<void> released;  // destroyed after the lock is let go
    Shard &shard = shardOf(handle);
    {
        std::lock_guard<std::mutex> hold(shard.lock);
        auto it = shard.entries.find(handle);
        if (it == shard.entries.end()) return fail("0x%08x is not an open handle", handle);
        released = std::move(it->second.object);
        shard.entries.erase(it);
    }
    open_.fetch_sub(1);
    return true;
}

}  // namespace qzdc
