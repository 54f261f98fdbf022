/*
 * Opens image files for positional reads and looks up environment variables through the ANSI Win32
 * calls. The size is taken once at opening, and ImageFile checks each read against it before
 * readFully uses the handle.
 */
#include <windows.h>

#include "io/disk_io.h"
#include "io/last_error.h"
#include "io/read_fully.h"

namespace qzdc {

const char kDiskListSeparator = ';';

namespace {

class ImageFile final : public DiskFile {
public:
    ImageFile(HANDLE h, uint64_t size) : handle_(h), size_(size) {}
    ~ImageFile() override { CloseHandle(handle_); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    uint64_t size() const override { return size_; }

    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        return inside(offset, length) && readFully(handle_, offset, buffer, length);
    }

private:
    HANDLE handle_;
    uint64_t size_;
};

}  // namespace

std::unique_ptr<DiskFile> openImageFile(const std::string &name) {
    // Without FILE_SHARE_DELETE the file cannot be deleted or renamed while this handle is open;
    // keepable() stays at its default, false.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failWith(nullptr, "cannot open %s: error %lu", name.c_str(), static_cast<unsigned long>(GetLastError()));
    LARGE_INTEGER length;
    if (!GetFileSizeEx(h, &length)) {
        // The error code has to be read before CloseHandle, which may change it.
        fail("cannot size %s: error %lu", name.c_str(), static_cast<unsigned long>(GetLastError()));
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<ImageFile>(h, static_cast<uint64_t>(length.QuadPart));
}

// GetEnvironmentVariableA sees what the host set with SetEnvironmentVariableA as well as the
// environment it was started with.
std::string environmentValue(const char *name) {
    DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return "";
    std::string value(needed, '\0');
    DWORD got = GetEnvironmentVariableA(name, &value[0], needed);
    // The first count includes the terminator, the second does not: "a;b" gives needed 4, got 3.
    // If the value grew in between, got is at least needed and the result is empty.
    value.resize(got < needed ? got : 0);
    return value;
}

}  // namespace qzdc
