#include "backend/disk_fuc_table.h"

CDiskFucTable::CDiskFucTable() noexcept : module(qv::platform::findLoadedLibrary(QZHDC_LIBRARY_NAME)) {
    if (!module) return;
    // Each entry is looked up on its own, so a library lacking some names leaves just those null.
#define QV_BIND_ENTRY(name, result, params) \
    name = reinterpret_cast<QZHDC_##name##_Fn>(qv::platform::findSymbol(module, "QZHDC_" #name));
    QZHDC_ENTRY_POINTS(QV_BIND_ENTRY)
#undef QV_BIND_ENTRY
}

// The library stays loaded: the module's start-up loaded it and its shutdown frees it.
CDiskFucTable::~CDiskFucTable() { module = nullptr; }
