// The local drive class: every drive operation fails, so a local descriptor never opens.
#pragma once

#include "backend/base.h"

class CNtfsDrive final : public CBaseDrive {
public:
    uint32_t GetPhysicalDrive(DiskDescriptor *, void *, uint32_t *) override { return 1; }
    uint32_t OpenDrive(const DiskDescriptor *) override { return 0; }
    uint32_t GetLogicVolume(DiskDescriptor *, void *, uint32_t *) override { return 1; }
};
