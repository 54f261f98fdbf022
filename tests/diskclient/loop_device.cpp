/*
 * Attaches a file to a loop device by running losetup, and detaches it when the object goes. The
 * constructor links the file, attaches it, opens the device and sets autoclear, in that order, and
 * stops at the first step that fails with the reason in error_. The destructor tells from fd_,
 * path_ and autoclear_ how far that got. Both ask sysfs through loopDevicesOf what is attached, so
 * backing_ must differ from every other device's backing file.
 */
#include "loop_device.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dctest {
namespace {

std::string firstLine(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The exit status is dropped, so a failed command shows only in its text. Trailing newlines go, so
// that the answer compares equal to a bare path.
std::string commandOutput(const std::string &command) {
    std::string out;
    if (std::FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

std::string loopDevicesUnavailable() {
    if (::geteuid() != 0) return "loop devices need root";
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no /dev/loop-control";
    if (commandOutput("command -v losetup").empty()) return "no losetup";
    return "";
}

// A loop device with nothing attached has no backing_file to read: firstLine then gives an empty
// string and the device is passed over.
std::vector<std::string> loopDevicesOf(const std::string &file) {
    std::vector<std::string> found;
    DIR *dir = ::opendir("/sys/block");
    if (!dir) return found;
    while (dirent *e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("loop", 0) == 0 && firstLine("/sys/block/" + name + "/loop/backing_file") == file)
            found.push_back("/dev/" + name);
    }
    ::closedir(dir);
    return found;
}

LoopDevice::LoopDevice(const std::string &file, uint32_t sectorSize, bool partitions) {
    backing_ = dir_ / fs::path(file).filename().string();
    std::error_code ec;
    fs::create_hard_link(file, backing_, ec);
    // A hard link cannot cross file systems. The copy sets ec anew, so the next check sees only
    // the last attempt.
    if (ec) fs::copy_file(file, backing_, ec);
    if (ec) {
        error_ = "cannot link " + file + ": " + ec.message();
        return;
    }
    std::string command = "losetup -f --show -r --sector-size " + std::to_string(sectorSize) +
                          (partitions ? " -P '" : " '") + backing_ + "' 2>&1";
    // Another process may take the free device between losetup's look and its attach.
    std::string answer;
    for (int attempt = 0; attempt < 5 && path_.empty(); ++attempt) {
        answer = commandOutput(command);
        if (answer.rfind("/dev/loop", 0) == 0 && loopDevicesOf(backing_) == std::vector<std::string>{answer})
            path_ = answer;
    }
    if (path_.empty()) {
        error_ = "losetup: " + answer;
        return;
    }
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    loop_info64 info{};
    if (fd_ < 0 || ::ioctl(fd_, LOOP_GET_STATUS64, &info) != 0) {
        error_ = "cannot open " + path_;
        return;
    }
    // The status is written back whole, so the flags just read are kept and one bit is added.
    info.lo_flags |= LO_FLAGS_AUTOCLEAR;
    if (::ioctl(fd_, LOOP_SET_STATUS64, &info) != 0) {
        error_ = "cannot set autoclear on " + path_;
        return;
    }
    autoclear_ = true;
}

LoopDevice::~LoopDevice() {
    if (fd_ >= 0) ::close(fd_);
    // Without autoclear, closing the descriptor would leave the device attached.
    if (!autoclear_ && !path_.empty() && !loopDevicesOf(backing_).empty()) commandOutput("losetup -d " + path_);
    // The kernel detaches at the last close, a moment later: wait for it, so that the next test
    // finds the device gone.
    for (int i = 0; i < 500 && !loopDevicesOf(backing_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// "/dev/loop3" gives "loop3"; with path_ empty, npos + 1 wraps to 0 and the result is empty.
std::string LoopDevice::name() const { return path_.substr(path_.find_last_of('/') + 1); }

}  // namespace dctest
