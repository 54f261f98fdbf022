// The local path forms the module's calls meet on this platform, and short ways to pass a path
// to the exports. Windows takes drive-letter paths ("C:\dir\file") and UNC paths; POSIX takes
// absolute paths. TempDir hands out the platform's own form.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quelvar.h"
#include "test_support.h"

namespace qvtest {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

inline uint32_t lengthOf(const std::string &path) { return static_cast<uint32_t>(path.size()); }

// A search pattern for every entry of dir.
inline std::string everythingIn(const std::string &dir) { return join(dir, "*"); }

// dir followed by levels separated by '/', the only separator of Quelvar_CreateDirectory (Windows
// takes a mix of '\' and '/').
inline std::string levelsUnder(const std::string &dir, const std::string &slashSeparated) {
    return dir + "/" + slashSeparated;
}

// A name in forms that rename and remove refuse on this platform: UNC, NVR, the NVR prefix in
// lower case, relative names, and the other platform's local form.
inline std::vector<std::string> foreignForms(const std::string &name) {
    return {"\\\\server\\share\\" + name, "QZNVR://hd0/p1/" + name, "qznvr://hd0/p1/" + name, name,
            "./" + name, kWindows ? "/" + name : "C:\\" + name};
}

// An open file handle of the module, closed when the object goes.
class OpenedFile {
public:
    OpenedFile(const std::string &path, uint32_t mode)
        : handle_(Quelvar_OpenFile(path.c_str(), lengthOf(path), mode)) {}
    ~OpenedFile() {
        if (handle_ != nullptr) Quelvar_CloseHandle(handle_);
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    IOHandle *get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Closes now and answers the close result.
    uint32_t close() {
        const uint32_t result = Quelvar_CloseHandle(handle_);
        handle_ = nullptr;
        return result;
    }

    std::string read(uint32_t size) const {
        std::string data(size, '\0');
        data.resize(Quelvar_ReadFile(handle_, &data[0], size));
        return data;
    }
    uint32_t write(const std::string &data) const {
        return Quelvar_WriteFile(handle_, data.data(), lengthOf(data));
    }
    int64_t seek(int64_t offset, uint32_t origin) const { return Quelvar_SeekFile(handle_, offset, origin); }
    int64_t position() const { return Quelvar_GetPosition(handle_); }
    int64_t length() const { return Quelvar_GetLength(handle_); }

private:
    IOHandle *handle_;
};

}  // namespace qvtest
