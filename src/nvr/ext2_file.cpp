#include "nvr/ext2_file.h"

#include "nvr/remote_path.h"

CExt2File::~CExt2File() { CExt2File::CloseFile(); }

uint32_t CExt2File::Close() { return CloseFile(); }

uint32_t CExt2File::Open(const char *path, uint32_t, uint32_t mode) {
    QZHDC_OpenFileByRName_Fn open = nullptr;
    if (mode == QUELVAR_NVR_PLAIN) open = diskFucTable.OpenFileByRName;
    else if (mode == QUELVAR_NVR_AV) open = diskFucTable.OpenAVFileByRName;
    if (open == nullptr || path == nullptr) return 0;
    fileHandle = open(remotePath(path));
    return fileHandle != 0 ? 1 : 0;
}

uint32_t CExt2File::Read(void *buffer, uint32_t size) {
    if (diskFucTable.ReadFile == nullptr) return 0;
    const int32_t count = diskFucTable.ReadFile(fileHandle, buffer, size);
    return count < 0 ? 0 : static_cast<uint32_t>(count);
}

// Recorder disks are served read-only.
uint32_t CExt2File::Write(const void *, uint32_t) { return 0; }

int64_t CExt2File::GetLength() {
    if (fileHandle == 0 || diskFucTable.GetFileLength == nullptr) return 0;
    return diskFucTable.GetFileLength(fileHandle);
}

int64_t CExt2File::GetPosition() {
    if (fileHandle == 0 || diskFucTable.GetFileCurrentPosition == nullptr) return 0;
    const int64_t position = diskFucTable.GetFileCurrentPosition(fileHandle);
    return position < 0 ? 0 : position;
}

// The library's seek is 32-bit: only the low half of the offset is sent, and its answer is an
// unsigned 32-bit position.
int64_t CExt2File::Seek(int64_t offset, uint32_t origin) {
    if (fileHandle == 0 || diskFucTable.SeekFile == nullptr) return 0;
    const uint32_t position = diskFucTable.SeekFile(fileHandle, static_cast<uint32_t>(offset), origin);
    return position == 0xFFFFFFFFu ? 0 : static_cast<int64_t>(position);
}

uint32_t CExt2File::CloseFile() {
    if (fileHandle == 0 || diskFucTable.CloseHandle == nullptr) return 1;
    diskFucTable.CloseHandle(fileHandle);
    fileHandle = 0;
    return 0;
}

uint32_t CExt2File::Rename(const char *, const char *) { return 1; }

uint32_t CExt2File::Remove(const char *) { return 1; }
