// Every platform call that can fail is made through the platform's call table, one entry per
// call: its name, the real function and a stand-in that fails the way the platform reports it.
// A test arms fault::failNthCall, and the Nth call through any entry then takes the stand-in.
#pragma once

namespace qv::platform {

// Counts one call and answers whether it is the one that must fail.
bool callMustFail() noexcept;

template <typename Fn>
struct PlatformCall {
    const char *name;
    Fn real;
    Fn failing;
    Fn operator*() const noexcept { return callMustFail() ? failing : real; }
};

}  // namespace qv::platform
