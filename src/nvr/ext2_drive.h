// A disk of the recorder: lists the disks the disk-client library sees, opens one, lists its
// volumes. The library's records are carried unread inside tagged DiskDescriptor heads.
#pragma once

#include "backend/base.h"

class CExt2Drive final : public CBaseDrive {
public:
    uint32_t Close() override;
    uint32_t GetPhysicalDrive(DiskDescriptor *header, void *drives, uint32_t *count) override;
    uint32_t OpenDrive(const DiskDescriptor *descriptor) override;
    uint32_t GetLogicVolume(DiskDescriptor *header, void *volumes, uint32_t *count) override;

private:
    uint32_t diskHandle = 0;
};
