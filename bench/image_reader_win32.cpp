#include <windows.h>

#include <stdexcept>

#include "image_reader.h"

namespace qvbench {

static HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

ImageReader::ImageReader(const std::string &path)
    : handle_(reinterpret_cast<std::intptr_t>(CreateFileA(path.c_str(), GENERIC_READ,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr))) {
    if (handleOf(handle_) == INVALID_HANDLE_VALUE)
        throw std::runtime_error("CreateFileA of " + path + " failed, error " + std::to_string(GetLastError()));
}

ImageReader::~ImageReader() { CloseHandle(handleOf(handle_)); }

// One ReadFile at a position (a handle opened for synchronous reads reads there and waits); a
// length over a DWORD is not asked for by any walk.
bool ImageReader::readAt(void *to, std::uint64_t length, std::uint64_t offset) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return length <= MAXDWORD && ReadFile(handleOf(handle_), to, static_cast<DWORD>(length), &got, &at) &&
           got == length;
}

}  // namespace qvbench
