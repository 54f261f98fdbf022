// What the command tells its user: one error line per failure on standard error, the exit
// codes, and the forms of sizes and times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvcli {

enum ExitCode { kSuccess = 0, kFailed = 1, kUsage = 2 };

// "quelvar CMD: PATH: WHAT" on standard error. For an NVR path whose call failed because the
// disk-client library is missing beside the module, that is said instead of what. Answers false,
// so that a failed step ends with `return reportFailure(...)`.
bool reportFailure(const std::string &command, const std::string &path, const std::string &what);
// "quelvar CMD: WHAT (see quelvar CMD --help)" on standard error; answers kUsage.
int reportUsage(const std::string &command, const std::string &what);

// "read failed after 65536 of 196608 bytes": the module tells a failed read from the end of a
// file only by a count short of the length.
std::string readFailedText(uint64_t done, uint64_t length);

// Standard output. Every write is checked; the first failure's reason is kept.
void print(const char *format, ...);
void printBytes(const void *data, size_t size);
bool outputFailed();
// Flushes standard output; false, after the error line "quelvar CMD: standard output: REASON",
// when any write to it failed.
bool finishOutput(const std::string &command);

std::string humanSize(uint64_t bytes);         // "4.0 MiB"
// "2024-05-01 12:30:00 +0200": to the second, with the zone; in UTC when utc.
std::string timeText(int64_t unixSeconds, bool utc);
// "2024-05-01", "2024-05-01 08:00", "2024-05-01T08:00:00", with an optional "Z" or "+02:00";
// without a zone in local time (UTC when utc). False when text is none of them.
bool parseTime(const std::string &text, bool utc, int64_t &unixSeconds);
std::string durationText(double seconds);      // "1:05", "2:01:05"

}  // namespace qvcli
