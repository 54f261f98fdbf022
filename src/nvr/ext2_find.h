// An NVR directory search. The library keeps the entries as a chain in its own memory; after the
// first entry, stepping along the chain calls nothing in the library.
#pragma once

#include "backend/base.h"

class CExt2Find final : public CBaseFind {
public:
    uint32_t Close() override;
    uint32_t FindFirst(const char *path, void *entry) override;
    uint32_t FindNext(void *entry) override;

private:
    NvrFindEntry firstEntry{};
    const NvrFindEntry *current = nullptr;
};
