// The library's handles: 32-bit values, never 0, naming a slot and the slot's generation, so that a
// closed handle (or one made up) is refused instead of reaching another object. Each handle also
// records its kind: a file call on a search handle is refused too.
//
// An object is held by shared ownership: a call on one thread keeps its object alive even when
// another thread closes the handle meanwhile. Only the table itself takes the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qzdc {

enum class HandleKind : uint8_t { Disk = 1, Search, File };

class HandleTable {
public:
    static HandleTable &instance();

    // 0 when the table is full.
    uint32_t add(HandleKind kind, std::shared_ptr<void> object);
    // Null (with the reason) when the handle is not live or of another kind.
    std::shared_ptr<void> find(uint32_t handle, HandleKind kind) const;
    bool remove(uint32_t handle);

    template <class T>
    std::shared_ptr<T> get(uint32_t handle) const {
        return std::static_pointer_cast<T>(find(handle, T::kKind));
    }

private:
    struct Slot {
        uint16_t generation = 1;
        HandleKind kind = HandleKind::Disk;
        std::shared_ptr<void> object;  // null when free
    };
    bool decode(uint32_t handle, size_t &index) const;

    mutable std::mutex lock_;
    std::vector<Slot> slots_;
    std::vector<size_t> free_;
};

}  // namespace qzdc
