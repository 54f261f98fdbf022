// Every platform call that can fail is made through the platform's call table, one entry per
// call: the real function and a stand-in that fails the way the platform reports it.
// A test arms fault::failNthCall, and the Nth call through any entry then takes the stand-in.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv::platform {

namespace fault {
// The calls left before the one that must fail; 0 while no test has armed a failure.
extern std::atomic<std::uint32_t> countdown;
}  // namespace fault

// While a test has armed a failure: takes one call off the countdown and answers whether it is
// the one that must fail.
bool armedCallMustFail() noexcept;

// Unarmed, a call costs one read of a line that is never written, so threads do not contend.
inline bool callMustFail() noexcept {
    return fault::countdown.load(std::memory_order_relaxed) != 0 && armedCallMustFail();
}

template <typename Fn>
struct PlatformCall {
    Fn real;
    Fn failing;
    Fn operator*() const noexcept { return callMustFail() ? failing : real; }
};

}  // namespace qv::platform

// Names a call of the platform's table `calls`: QV_NAMED_CALL(osOpen, open) makes osOpen(...) the
// table's open, real or failing, as the callers write it.
#define QV_NAMED_CALL(name, entry)                   \
    template <typename... Args>                      \
    auto name(Args... args) noexcept {               \
        return (*calls.entry)(args...);              \
    }
