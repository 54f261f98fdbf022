// A local directory search. The listing's own "." and ".." at its start are passed over.
#pragma once

#include "backend/base.h"

class CNtfsFind final : public CBaseFind {
public:
    uint32_t Close() override;
    uint32_t FindFirst(const char *path, void *entry) override;
    uint32_t FindNext(void *entry) override;

private:
    // The next entry into data; at the end of the listing the search is closed.
    bool fetchNextOrClose(QuelvarFindData &data);
};
