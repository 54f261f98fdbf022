// Fault injection for tests. Every platform call that can fail passes through the platform's
// call table (platform/<os>/call_table.cpp); a test can make the Nth call from now fail the way the
// platform reports a failure, and check that the documented result comes back and nothing leaks.
#pragma once

#include <cstdint>

namespace qv::platform::fault {

// The nth call through the table from now on fails (1 = the next one); 0 turns injection off.
void failNthCall(std::uint32_t n) noexcept;
// Whether the injected failure has been used up.
bool injected() noexcept;

}  // namespace qv::platform::fault
