#include "backend/disk_fuc_table.h"

#include <atomic>

namespace {

// The entries of the library the module holds, resolved at start-up; published only once they
// are complete, withdrawn before the library is freed.
std::atomic<const CDiskFucTable *> heldEntries{nullptr};

}  // namespace

CDiskFucTable::CDiskFucTable() noexcept {
    if (const CDiskFucTable *held = heldEntries.load(std::memory_order_acquire)) {
        copyFrom(*held);
        return;
    }
    module = qv::platform::findLoadedLibrary(QZHDC_LIBRARY_NAME);
    resolve();
}

// The library stays loaded: the module's start-up loaded it and its shutdown frees it.
CDiskFucTable::~CDiskFucTable() { module = nullptr; }

void CDiskFucTable::resolve() noexcept {
    if (!module) return;
    // Each entry is looked up on its own, so a library lacking some names leaves just those null.
#define QV_BIND_ENTRY(name, result, params) \
    name = reinterpret_cast<QZHDC_##name##_Fn>(qv::platform::findSymbol(module, "QZHDC_" #name));
    QZHDC_ENTRY_POINTS(QV_BIND_ENTRY)
#undef QV_BIND_ENTRY
}

void CDiskFucTable::copyFrom(const CDiskFucTable &other) noexcept {
#define QV_COPY_ENTRY(name, result, params) name = other.name;
    QZHDC_ENTRY_POINTS(QV_COPY_ENTRY)
#undef QV_COPY_ENTRY
    module = other.module;
}

void CDiskFucTable::resolveHeldLibrary(qv::platform::ModuleHandle held) noexcept {
    static CDiskFucTable entries{Unbound{}};
    if (held == nullptr || qv::platform::findLoadedLibrary(QZHDC_LIBRARY_NAME) != held) return;
    entries.module = held;
    entries.resolve();
    heldEntries.store(&entries, std::memory_order_release);
}

void CDiskFucTable::forgetHeldLibrary() noexcept { heldEntries.store(nullptr, std::memory_order_release); }
