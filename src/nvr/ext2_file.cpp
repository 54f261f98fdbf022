/*
 * Opens and closes recorder files through the disk-client library's function table, and refuses to
 * write, rename or remove.
 */
#include "nvr/ext2_file.h"

#include "nvr/remote_path.h"

// After an earlier CloseFile the handle is 0, so nothing is closed twice.
CExt2File::~CExt2File() { CExt2File::CloseFile(); }

uint32_t CExt2File::Close() { return CloseFile(); }

uint32_t CExt2File::Open(const char *path, uint32_t, uint32_t mode) {
    QZHDC_OpenFileByRName_Fn open = nullptr;
    if (mode == QUELVAR_NVR_PLAIN) open = diskFucTable.OpenFileByRName;
    else if (mode == QUELVAR_NVR_AV) open = diskFucTable.OpenAVFileByRName;
    // An unknown mode ends here too, since it has chosen no function.
    if (open == nullptr || path == nullptr) return 0;
    fileHandle = open(remotePath(path));
    return fileHandle != 0 ? 1 : 0;
}

// Recorder disks are served read-only.
uint32_t CExt2File::Write(const void *, uint32_t) { return 0; }

uint32_t CExt2File::CloseFile() {
    if (fileHandle == 0 || diskFucTable.CloseHandle == nullptr) return 1;
    diskFucTable.CloseHandle(fileHandle);
    fileHandle = 0;
    return 0;
}

// Nonzero means failure here, whereas Write reports it as 0 bytes.
uint32_t CExt2File::Rename(const char *, const char *) { return 1; }

uint32_t CExt2File::Remove(const char *) { return 1; }
