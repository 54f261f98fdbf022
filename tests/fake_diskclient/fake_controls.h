// The double's controls as a test reaches them: resolved at run time from the copy of the double
// that the module loaded, so that they steer the very library the module calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_diskclient.h"

namespace qvtest {

struct FakeControls {
#define QVTEST_FAKE_MEMBER(name, result, params) Fake_##name##_Fn name = nullptr;
    FAKE_CONTROLS(QVTEST_FAKE_MEMBER)
#undef QVTEST_FAKE_MEMBER

    // Every control found in the double the module has loaded; false when it has loaded none or
    // one of them is missing (every member is then null).
    bool resolve();
    // The paths searched (OpenFindFileByRName) from call number `from` on, in order.
    std::vector<std::string> searchedSince(uint32_t from) const;
};

// A chain entry of the given name, kind and size, with a fixed time and permissions.
NvrFindEntry fakeEntry(const char *name, uint16_t kind, uint32_t size);

}  // namespace qvtest
