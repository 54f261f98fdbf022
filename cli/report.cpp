#include "report.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "paths.h"
#include "system.h"

namespace qvcli {

bool reportFailure(const std::string &command, const std::string &path, const std::string &what) {
    std::fflush(stdout);
    const char *reason = what.c_str();
    if (isNvrPath(path) && !clientLibraryBesideModule()) reason = "no disk-client library beside the module";
    std::fprintf(stderr, "quelvar %s: %s: %s\n", command.c_str(), path.c_str(), reason);
    return false;
}

int reportUsage(const std::string &command, const std::string &what) {
    std::fprintf(stderr, "quelvar %s: %s (see quelvar %s --help)\n", command.c_str(), what.c_str(),
                 command.c_str());
    return kUsage;
}

std::string readFailedText(uint64_t done, uint64_t length) {
    return "read failed after " + std::to_string(done) + " of " + std::to_string(length) + " bytes";
}

std::string humanSize(uint64_t bytes) {
    static const char *const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string localTime(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    const std::tm *tm = std::localtime(&t);
    if (!tm) return "-";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", tm);
    return text;
}

std::string durationText(double seconds) {
    if (seconds < 0 || seconds > 359999) return "--:--";
    long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace qvcli
