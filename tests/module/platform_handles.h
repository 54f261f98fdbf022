// What the operating system itself says about the file handles this process holds: a test opens
// a file through the module, whose handles are opaque, and finds the platform's handle on that
// file by the file's identity (device and inode, or volume and file index).
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct PlatformHandle {
    bool inheritable;  // a child process started now would receive it
};

// Every handle of this process that refers to the file at path (none when the file is missing).
std::vector<PlatformHandle> platformHandlesOn(const std::string &path);

}  // namespace qvtest
