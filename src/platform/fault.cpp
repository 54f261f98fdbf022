/*
 * Keeps the countdown that picks the one platform call to fail, and records when it has been
 * picked.
 */
#include "platform/fault.h"

#include <atomic>

#include "platform/call_table.h"

namespace qv::platform::fault {

std::atomic<std::uint32_t> countdown{0};

namespace {
std::atomic<bool> used{false};
}  // namespace

void failNthCall(std::uint32_t n) noexcept {
    // Cleared before arming, so that a failure striking at once is not erased.
    used.store(false);
    countdown.store(n);
}

bool injected() noexcept { return used.load(); }

}  // namespace qv::platform::fault

namespace qv::platform {

bool armedCallMustFail() noexcept {
    std::uint32_t left = fault::countdown.load(std::memory_order_relaxed);
    while (left != 0) {
        // A failed exchange reloads left, so no two threads take the same count.
        if (fault::countdown.compare_exchange_weak(left, left - 1)) {
            // Armed with 2, the first call takes 2 to 1 and passes; the second takes 1 to 0 and
            // fails.
            if (left != 1) return false;
            fault::used.store(true);
            return true;
        }
    }
    return false;
}

}  // namespace qv::platform
