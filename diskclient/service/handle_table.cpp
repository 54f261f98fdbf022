#include "service/handle_table.h"

#include "io/last_error.h"

namespace qzdc {

namespace {
// Never destroyed: a host may close its handles from its own exit handlers, after this library's
// static objects are gone.
HandleTable *const table = new HandleTable;
}  // namespace

HandleTable &HandleTable::instance() { return *table; }

uint32_t HandleTable::add(HandleKind kind, std::shared_ptr<void> object) {
    if (open_.fetch_add(1) >= kMaxOpen) {
        open_.fetch_sub(1);
        return failWith(0u, "too many open handles (%u)", static_cast<unsigned>(kMaxOpen));
    }
    try {
        // After 2^32 values the counter comes round: 0 and the values still open are passed over.
        for (;;) {
            uint32_t handle = last_.fetch_add(1) + 1;
            if (handle == 0) continue;
            Shard &shard = shardOf(handle);
            std::lock_guard<std::mutex> hold(shard.lock);
            if (shard.entries.count(handle)) continue;
            shard.entries.emplace(handle, Entry{kind, std::move(object)});
            return handle;
        }
    } catch (...) {
        open_.fetch_sub(1);
        throw;
    }
}

std::shared_ptr<void> HandleTable::find(uint32_t handle, HandleKind kind) const {
    const Shard &shard = shardOf(handle);
    std::lock_guard<std::mutex> hold(shard.lock);
    auto it = shard.entries.find(handle);
    if (it == shard.entries.end() || it->second.kind != kind)
        return failWith(nullptr, "0x%08x is not an open handle of this kind", handle);
    return it->second.object;
}

bool HandleTable::remove(uint32_t handle) {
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
