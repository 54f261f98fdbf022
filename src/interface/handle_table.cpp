#include "interface/handle_table.h"

#include <mutex>
#include <new>

#include "platform/platform.h"

namespace qv {
namespace {

constexpr std::size_t kFirstChunkSlots = 256;
constexpr std::size_t kMaxChunks = 24;         // chunk k holds 256 << k slots: far past any need
constexpr std::size_t kReuseDistance = 1024;   // closed slots that wait before one is reused

std::size_t chunkSlots(std::size_t k) { return kFirstChunkSlots << k; }

class HandleTable {
public:
    ~HandleTable() {
        for (std::size_t k = 0; k < chunkCount_.load(); ++k) {
            IOHandle *chunk = chunks_[k].load();
            for (std::size_t i = 0; i < chunkSlots(k); ++i) chunk[i].~IOHandle();
            platform::release(chunk);
        }
    }

    IOHandle *take() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freeCount_ > kReuseDistance) {
            IOHandle *slot = freeHead_;
            freeHead_ = slot->nextFree;
            if (freeHead_ == nullptr) freeTail_ = nullptr;
            slot->nextFree = nullptr;
            --freeCount_;
            return slot;
        }
        return fresh();
    }

    void give(IOHandle *slot) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freeTail_) freeTail_->nextFree = slot;
        else freeHead_ = slot;
        freeTail_ = slot;
        ++freeCount_;
    }

    // Whether p is the address of a slot; compares addresses only.
    bool isSlot(const IOHandle *p) const noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const std::size_t count = chunkCount_.load(std::memory_order_acquire);
        for (std::size_t k = 0; k < count; ++k) {
            const auto base = reinterpret_cast<std::uintptr_t>(chunks_[k].load(std::memory_order_relaxed));
            const std::uintptr_t span = chunkSlots(k) * sizeof(IOHandle);
            if (address >= base && address - base < span) return (address - base) % sizeof(IOHandle) == 0;
        }
        return false;
    }

    std::atomic<std::size_t> live{0};

private:
    IOHandle *fresh() noexcept {
        std::size_t k = chunkCount_.load();
        if (k > 0 && used_ < chunkSlots(k - 1)) return &chunks_[k - 1].load()[used_++];
        if (k == kMaxChunks) return nullptr;
        void *memory = platform::allocate(chunkSlots(k) * sizeof(IOHandle));
        if (memory == nullptr) return nullptr;
        auto *chunk = static_cast<IOHandle *>(memory);
        for (std::size_t i = 0; i < chunkSlots(k); ++i) new (&chunk[i]) IOHandle();
        chunks_[k].store(chunk, std::memory_order_relaxed);
        chunkCount_.store(k + 1, std::memory_order_release);
        used_ = 1;
        return &chunk[0];
    }

    std::mutex mutex_;
    std::atomic<IOHandle *> chunks_[kMaxChunks] = {};
    std::atomic<std::size_t> chunkCount_{0};
    std::size_t used_ = 0;  // slots handed out of the newest chunk
    IOHandle *freeHead_ = nullptr;
    IOHandle *freeTail_ = nullptr;
    std::size_t freeCount_ = 0;
};

HandleTable table;

}  // namespace

IOHandle *openHandle(HandleKind kind, CBase *object) noexcept {
    IOHandle *handle = table.take();
    if (handle == nullptr) return nullptr;
    handle->kind.store(static_cast<uint32_t>(kind), std::memory_order_relaxed);
    handle->object.store(object, std::memory_order_relaxed);
    handle->tag.store(IO_MAGIC, std::memory_order_release);
    table.live.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

CBase *objectOfAny(const IOHandle *handle) noexcept {
    if (handle == nullptr || !table.isSlot(handle)) return nullptr;
    if (handle->tag.load(std::memory_order_acquire) != IO_MAGIC) return nullptr;
    return handle->object.load(std::memory_order_relaxed);
}

CBase *objectOf(const IOHandle *handle, HandleKind kind) noexcept {
    CBase *object = objectOfAny(handle);
    if (object == nullptr || handle->kind.load(std::memory_order_relaxed) != static_cast<uint32_t>(kind)) return nullptr;
    return object;
}

void retireHandle(IOHandle *handle) noexcept {
    handle->tag.store(0, std::memory_order_release);
    handle->object.store(nullptr, std::memory_order_relaxed);
    handle->kind.store(0, std::memory_order_relaxed);
    table.live.fetch_sub(1, std::memory_order_relaxed);
    table.give(handle);
}

std::size_t liveHandleCount() noexcept { return table.live.load(); }

}  // namespace qv
