/*
 * Writes the command's output and error lines and converts sizes and times to text and back.
 * Writes to standard output hand their outcome to noteOutput, which keeps the first failure in
 * state shared by the whole file until finishOutput flushes, reports it and resets that state.
 * Both directions of time conversion rest on daysFromCivil, which counts days without regard to
 * any zone.
 */
#include "report.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <ctime>

#include "paths.h"
#include "system.h"

namespace qvcli {

static bool outputBroken = false;
static std::string outputReason;

static void noteOutput(bool ok) {
    // Later failures are ignored, so the reason kept belongs to the first. It is fetched right
    // away, before another call can replace the system's error.
    if (ok || outputBroken) return;
    outputBroken = true;
    outputReason = systemErrorText();
    if (outputReason.empty()) outputReason = "cannot write";
}

void print(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    // The analyzer loses track of va_start when the list is the array type x86-64 uses.
    noteOutput(std::vfprintf(stdout, format, args) >= 0);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
}

void printBytes(const void *data, size_t size) { noteOutput(std::fwrite(data, 1, size, stdout) == size); }

bool outputFailed() { return outputBroken || std::ferror(stdout); }

bool finishOutput(const std::string &command) {
    // Buffered output may fail only when it is flushed, so success is not known before this point.
    noteOutput(std::fflush(stdout) == 0 && !std::ferror(stdout));
    if (!outputBroken) return true;
    std::fprintf(stderr, "quelvar %s: standard output: %s\n", command.c_str(), outputReason.c_str());
    // With the stream's flag and outputBroken both reset, a failure is reported once and the next
    // call answers for later writes.
    std::clearerr(stdout);
    outputBroken = false;
    return false;
}

bool reportFailure(const std::string &command, const std::string &path, const std::string &what) {
    // Flushed first, so that the error line follows the output printed before it when both go to
    // the same terminal.
    noteOutput(std::fflush(stdout) == 0);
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
    // 1536 is divided once and shown as "1.5 KiB". The limit on unit stops at PiB, the last name
    // in the table.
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

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
static int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Subtracting 399 makes the division round down for
    // negative years.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    // Gives the day of the year from March 1: for April the month index is 1, and (153 + 2) / 5 =
    // 31 days come before it.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe is 135080, and 4 * 146097 + 135080 = 719468, so the
    // result is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

static int64_t secondsOf(const std::tm &tm) {
    return daysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) * 86400 +
           int64_t(tm.tm_hour) * 3600 + int64_t(tm.tm_min) * 60 + tm.tm_sec;
}

std::string timeText(int64_t unixSeconds, bool utc) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    const std::tm *shown = utc ? std::gmtime(&t) : std::localtime(&t);
    if (!shown) return "-";
    // Copied because gmtime and localtime answer a pointer to storage that later calls may
    // overwrite.
    std::tm tm = *shown;
    // The shown time read as if it were UTC, less the true seconds, is the zone's offset: 12:30
    // shown for 10:30 UTC gives 7200 seconds, 120 minutes, "+0200".
    long offset = long(secondsOf(tm) - unixSeconds) / 60;  // minutes east of UTC
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return text;
}

bool parseTime(const std::string &text, bool utc, int64_t &unixSeconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    // The count of characters used enforces full digits: "2024-5-1" yields three numbers but uses
    // 8 characters, not 10, and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
    size_t at = size_t(used);
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        int n = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d%n", &h, &mi, &n) != 2 || n != 5) return false;
        at += 1 + size_t(n);
        if (at < text.size() && text[at] == ':') {
            if (std::sscanf(text.c_str() + at + 1, "%2d%n", &sec, &n) != 1 || n != 2) return false;
            at += 3;
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
    std::string zone = text.substr(at);
    int64_t wall = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + int64_t(h) * 3600 + int64_t(mi) * 60 + sec;
    if (zone == "Z" || (zone.empty() && utc)) {
        unixSeconds = wall;
        return true;
    }
    if (!zone.empty()) {
        int zh = 0, zm = 0;
        if ((zone[0] != '+' && zone[0] != '-') || std::sscanf(zone.c_str() + 1, "%2d:%2d", &zh, &zm) != 2 ||
            zone.size() != 6)
            return false;
        int64_t east = (int64_t(zh) * 60 + zm) * 60;
        // A zone east of UTC is ahead of it, so its offset is taken off: 12:30 with "+02:00" is
        // 10:30 UTC.
        unixSeconds = wall - (zone[0] == '+' ? east : -east);
        return true;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    // A negative value has mktime work out whether daylight saving time applies at that date.
    tm.tm_isdst = -1;
    std::time_t local = std::mktime(&tm);
    if (local == std::time_t(-1)) return false;
    unixSeconds = int64_t(local);
    return true;
}

std::string durationText(double seconds) {
    // 359999 seconds is 99:59:59, the longest duration shown.
    if (seconds < 0 || seconds > 359999) return "--:--";
    // Rounded before the hour test, so 3599.6 seconds appears as "1:00:00" and not as "60:00".
    long total = std::lround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace qvcli
