// The file, search and drive calls: each open call classifies its target, makes the backend
// object of the matching class and wraps it in a handle; every later call checks the handle and
// hands its arguments unchanged to one operation of the object.
#include <new>

#include "interface/guard.h"
#include "interface/handle_table.h"
#include "interface/path_class.h"
#include "local/ntfs_drive.h"
#include "local/ntfs_file.h"
#include "local/ntfs_find.h"
#include "nvr/ext2_drive.h"
#include "nvr/ext2_file.h"
#include "nvr/ext2_find.h"

using qv::guarded;
using qv::HandleKind;

namespace {

// Opens obj with open(obj) and hands out a handle that owns it; on any failure nothing is left.
template <typename Object, typename OpenOperation>
IOHandle *handOut(Object *object, HandleKind kind, OpenOperation open) {
    if (object == nullptr) return nullptr;
    if (open(*object) == 0) {
        delete object;
        return nullptr;
    }
    IOHandle *handle = qv::openHandle(kind, object);
    if (handle == nullptr) {
        object->Close();
        delete object;
    }
    return handle;
}

// The object of a live handle of the given kinds, held for the length of the call.
template <typename Object, uint32_t kinds>
class Held {
public:
    explicit Held(IOHandle *handle) noexcept : use_(handle, kinds) {}
    explicit operator bool() const noexcept { return use_.object() != nullptr; }
    Object *operator->() const noexcept { return static_cast<Object *>(use_.object()); }

protected:
    qv::HandleUse use_;
};
using HeldFind = Held<CBaseFind, qv::kindBit(HandleKind::Find)>;
using HeldDrive = Held<CBaseDrive, qv::kindBit(HandleKind::Drive)>;

// A file handle's object, called as its own class, so that the optimiser joins its operation
// and the platform or library call to the export: where the kernel leaves the processor's return
// prediction empty after a system call, every call level between the export and the system call
// costs a mispredicted return, a tenth of a short system call's time.
class HeldFile : public Held<CBaseFile, qv::kAnyFile> {
public:
    using Held::Held;
    template <typename Operation>
    auto call(Operation operation) const {
        if (use_.kind() == HandleKind::LocalFile) return operation(*static_cast<CNtfsFile *>(use_.object()));
        return operation(*static_cast<CExt2File *>(use_.object()));
    }
};

CBaseFind *newFindFor(const char *path) {
    if (qv::isNvrPath(path)) return new (std::nothrow) CExt2Find;
    if (qv::isLocalPath(path)) return new (std::nothrow) CNtfsFind;
    return nullptr;
}

CBaseDrive *newDriveFor(uint32_t kind) {
    if (kind == QUELVAR_KIND_NVR) return new (std::nothrow) CExt2Drive;
    if (kind == QUELVAR_KIND_LOCAL) return new (std::nothrow) CNtfsDrive;
    return nullptr;
}

}  // namespace

extern "C" {

QUELVAR_API IOHandle *QUELVAR_CALL Quelvar_OpenFile(const char *path, uint32_t pathLength, uint32_t mode) {
    if (path == nullptr || pathLength < 4) return nullptr;
    auto open = [&](CBaseFile &file) { return file.Open(path, pathLength, mode); };
    return guarded<IOHandle *>(nullptr, [&]() -> IOHandle * {
        if (qv::isNvrPath(path)) return handOut(new (std::nothrow) CExt2File, HandleKind::NvrFile, open);
        if (qv::isLocalPath(path)) return handOut(new (std::nothrow) CNtfsFile, HandleKind::LocalFile, open);
        return nullptr;
    });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_ReadFile(IOHandle *handle, void *buffer, uint32_t size) {
    const HeldFile file(handle);
    if (!file) return 0;
    return guarded<uint32_t>(0, [&] { return file.call([&](auto &f) { return f.Read(buffer, size); }); });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_WriteFile(IOHandle *handle, const void *buffer, uint32_t size) {
    const HeldFile file(handle);
    if (!file) return 0;
    return guarded<uint32_t>(0, [&] { return file.call([&](auto &f) { return f.Write(buffer, size); }); });
}

QUELVAR_API int64_t QUELVAR_CALL Quelvar_GetLength(IOHandle *handle) {
    const HeldFile file(handle);
    if (!file) return 0;
    return guarded<int64_t>(0, [&] { return file.call([&](auto &f) { return f.GetLength(); }); });
}

QUELVAR_API int64_t QUELVAR_CALL Quelvar_GetPosition(IOHandle *handle) {
    const HeldFile file(handle);
    if (!file) return 0;
    return guarded<int64_t>(0, [&] { return file.call([&](auto &f) { return f.GetPosition(); }); });
}

QUELVAR_API int64_t QUELVAR_CALL Quelvar_SeekFile(IOHandle *handle, int64_t offset, uint32_t origin) {
    const HeldFile file(handle);
    if (!file) return 0;
    return guarded<int64_t>(0, [&] { return file.call([&](auto &f) { return f.Seek(offset, origin); }); });
}

// The object is destroyed whatever its Close answered.
QUELVAR_API uint32_t QUELVAR_CALL Quelvar_CloseHandle(IOHandle *handle) { return qv::closeHandle(handle); }

QUELVAR_API IOHandle *QUELVAR_CALL Quelvar_FindFirst(const char *path, void *entry) {
    if (path == nullptr || entry == nullptr) return nullptr;
    return guarded<IOHandle *>(nullptr, [&] {
        return handOut(newFindFor(path), HandleKind::Find, [&](CBaseFind &find) { return find.FindFirst(path, entry); });
    });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_FindNext(IOHandle *handle, void *entry) {
    const HeldFind find(handle);
    if (!find) return 1;
    return guarded<uint32_t>(1, [&] { return find->FindNext(entry); });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_GetPhysicalDrive(DiskDescriptor *header, void *drives, uint32_t *count) {
    if (count == nullptr) return 1;
    return guarded<uint32_t>(1, [&] {
        CExt2Drive *drive = new (std::nothrow) CExt2Drive;
        if (drive == nullptr) return 1u;
        const uint32_t result = drive->GetPhysicalDrive(header, drives, count);
        delete drive;
        return result;
    });
}

QUELVAR_API IOHandle *QUELVAR_CALL Quelvar_OpenPhysicalDrive(const DiskDescriptor *descriptor) {
    if (descriptor == nullptr) return nullptr;
    return guarded<IOHandle *>(nullptr, [&] {
        return handOut(newDriveFor(descriptor->kind), HandleKind::Drive,
                       [&](CBaseDrive &drive) { return drive.OpenDrive(descriptor); });
    });
}

QUELVAR_API uint32_t QUELVAR_CALL Quelvar_GetLogicVolume(IOHandle *handle, DiskDescriptor *header, void *volumes,
                                                         uint32_t *count) {
    const HeldDrive drive(handle);
    if (!drive) return 1;
    return guarded<uint32_t>(1, [&] { return drive->GetLogicVolume(header, volumes, count); });
}

}  // extern "C"
