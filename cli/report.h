// What the command tells its user: one error line per failure on standard error, the exit
// codes, and the forms of sizes and times.
#pragma once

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

std::string humanSize(uint64_t bytes);         // "4.0 MiB"
std::string localTime(int64_t unixSeconds);    // "2024-05-01 12:30"
std::string durationText(double seconds);      // "1:05", "2:01:05"

}  // namespace qvcli
