// Each backend object's own table of the disk-client library's 16 entry points.
#pragma once

#include "platform/platform.h"
#include "qzhdc.h"

class CDiskFucTable {
public:
    // Binds the table: finds the already loaded library by its bare file name (never loading it)
    // and looks up each entry point by name. A missing library or name leaves the entry null.
    // While the module holds the library that this lookup finds, the library cannot change, and
    // the entries resolved once for it are copied instead.
    CDiskFucTable() noexcept;
    virtual ~CDiskFucTable();

    CDiskFucTable(const CDiskFucTable &) = delete;
    CDiskFucTable &operator=(const CDiskFucTable &) = delete;

    // The module's start-up loaded library: when it is the one the lookup finds, its entries are
    // resolved here once for every later object.
    static void resolveHeldLibrary(qv::platform::ModuleHandle held) noexcept;
    // The module is about to free that library: later objects look it up again each.
    static void forgetHeldLibrary() noexcept;

#define QV_TABLE_ENTRY(name, result, params) QZHDC_##name##_Fn name = nullptr;
    QZHDC_ENTRY_POINTS(QV_TABLE_ENTRY)
#undef QV_TABLE_ENTRY
    qv::platform::ModuleHandle module = nullptr;

private:
    // Fills the entries from module, each looked up on its own.
    void resolve() noexcept;
    void copyFrom(const CDiskFucTable &other) noexcept;
    struct Unbound {};
    explicit CDiskFucTable(Unbound) noexcept {}
};
