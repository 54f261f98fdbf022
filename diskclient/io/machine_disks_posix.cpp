// /sys/block names every whole block device; of them, a disk has a "device" link to its hardware
// and an attached loop device a "loop" folder. RAM disks, zram, device-mapper and md arrays have
// neither, and partitions are not in /sys/block at all.
#include <algorithm>
#include <cctype>

#include <dirent.h>
#include <sys/stat.h>

#include "io/machine_disks.h"

namespace qzdc {
namespace {

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Names in pieces of digits and of other characters, so that runs of either compare by length
// first: sda before sdz before sdaa, loop2 before loop10 (the kernel's order of naming).
std::vector<std::string> pieces(const std::string &name) {
    std::vector<std::string> out;
    for (size_t i = 0; i < name.size();) {
        bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        size_t end = i;
        while (end < name.size() && (std::isdigit(static_cast<unsigned char>(name[end])) != 0) == digit) ++end;
        out.push_back(name.substr(i, end - i));
        i = end;
    }
    return out;
}

bool namedBefore(const std::string &a, const std::string &b) {
    std::vector<std::string> pa = pieces(a), pb = pieces(b);
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end(),
                                        [](const std::string &x, const std::string &y) {
                                            return x.size() != y.size() ? x.size() < y.size() : x < y;
                                        });
}

}  // namespace

std::vector<std::string> machineDisks() {
    std::vector<std::string> names;
    DIR *dir = ::opendir("/sys/block");
    if (!dir) return names;
    while (dirent *e = ::readdir(dir)) {
        std::string name = e->d_name;
        std::string sys = "/sys/block/" + name;
        if (name[0] != '.' && (exists(sys + "/device") || exists(sys + "/loop"))) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), namedBefore);
    // sysfs writes the '/' of a device name in a subfolder of /dev (cciss/c0d0) as '!'.
    for (std::string &name : names) {
        std::replace(name.begin(), name.end(), '!', '/');
        name.insert(0, "/dev/");
    }
    return names;
}

}  // namespace qzdc
