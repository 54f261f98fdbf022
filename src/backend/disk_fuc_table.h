// Each backend object's own table of the disk-client library's 16 entry points.
#pragma once

#include "platform/platform.h"
#include "qzhdc.h"

class CDiskFucTable {
public:
    // Binds the table: finds the already loaded library by its bare file name (never loading it)
    // and looks up each entry point by name. A missing library or name leaves the entry null.
    CDiskFucTable() noexcept;
    virtual ~CDiskFucTable();

    CDiskFucTable(const CDiskFucTable &) = delete;
    CDiskFucTable &operator=(const CDiskFucTable &) = delete;

#define QV_TABLE_ENTRY(name, result, params) QZHDC_##name##_Fn name = nullptr;
    QZHDC_ENTRY_POINTS(QV_TABLE_ENTRY)
#undef QV_TABLE_ENTRY
    qv::platform::ModuleHandle module = nullptr;
};
