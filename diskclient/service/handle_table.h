// The library's handles: 32-bit values, never 0, handed out in turn from one counter. A closed
// handle's value comes back only after every other value has been handed out (2^32 - 1 opens
// later), so a stale or made-up handle is refused instead of reaching another object. Each handle
// also records its kind: a file call on a search handle is refused too.
//
// An object is held by shared ownership: a call on one thread keeps its object alive even when
// another thread closes the handle meanwhile. The handles are spread over shards by value, each
// with its own lock, so that calls on different handles from different threads do not wait for
// one another.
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
public:
    // The most handles open at once.
    static constexpr size_t kMaxOpen = size_t(1) << 24;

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

private:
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
    Shard shards_[kShards];
};

}  // namespace qzdc
