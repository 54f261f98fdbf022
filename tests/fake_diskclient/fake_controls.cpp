/*
 * Binds the test's function pointers to the double already loaded by the module, then reads its
 * call record through them. resolve() has to succeed before searchedSince() is called, which goes
 * through the Call pointer.
 */
#include "fake_controls.h"

#include <cstring>

#include "test_support.h"

namespace qvtest {

bool FakeControls::resolve() {
    bool all = true;
#define QVTEST_FAKE_RESOLVE(name, result, params)                                                  \
    name = reinterpret_cast<Fake_##name##_Fn>(LoadedModule::symbolOf(kClientFile, "Fake_" #name)); \
    all = all && name != nullptr;
    FAKE_CONTROLS(QVTEST_FAKE_RESOLVE)
#undef QVTEST_FAKE_RESOLVE
    if (!all) *this = FakeControls{};
    return all;
}

std::vector<std::string> FakeControls::searchedSince(uint32_t from) const {
    std::vector<std::string> paths;
    // Call answers 0 past the last recorded call, which ends the loop.
    FakeCall record{};
    for (uint32_t i = from; Call(i, &record) != 0; ++i)
        if (record.entry == FAKE_ENTRY_OpenFindFileByRName) paths.push_back(record.path);
    return paths;
}

NvrFindEntry fakeEntry(const char *name, uint16_t kind, uint32_t size) {
    NvrFindEntry entry{};
    NvrEntryInfo info{};
    info.sizeLow = size;
    info.kind = kind;
    info.mtime = 1714550400;
    info.permissions = 0644;
    std::strncpy(info.name, name, sizeof info.name - 1);
    // The info is copied as bytes because the entry holds it as raw data. A long name was cut to
    // leave its final null.
    std::memcpy(entry.data, &info, sizeof info);
    return entry;
}

}  // namespace qvtest
