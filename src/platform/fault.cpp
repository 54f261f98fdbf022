#include "platform/fault.h"

#include <atomic>

#include "platform/call_table.h"

namespace qv::platform::fault {
namespace {

std::atomic<std::uint32_t> countdown{0};  // 0: no failure pending
std::atomic<std::uint32_t> calls{0};
std::atomic<bool> used{false};

}  // namespace

void failNthCall(std::uint32_t n) noexcept {
    used.store(false);
    calls.store(0);
    countdown.store(n);
}

std::uint32_t callCount() noexcept { return calls.load(); }

void resetCount() noexcept { calls.store(0); }

bool injected() noexcept { return used.load(); }

}  // namespace qv::platform::fault

namespace qv::platform {

// Unarmed, a call costs one read of a line that is never written, so threads do not contend.
bool callMustFail() noexcept {
    std::uint32_t left = fault::countdown.load(std::memory_order_relaxed);
    if (left == 0) return false;
    fault::calls.fetch_add(1, std::memory_order_relaxed);
    while (left != 0) {
        if (fault::countdown.compare_exchange_weak(left, left - 1)) {
            if (left != 1) return false;
            fault::used.store(true);
            return true;
        }
    }
    return false;
}

}  // namespace qv::platform
