/*
 * Reads an open file piece by piece into a sink and judges at the end whether all of it came.
 * checkedLength runs first and supplies the length; the count of bytes read is then held against
 * it, which tells a failed read from the true end.
 */
#include "read_file.h"

#include "report.h"
#include "system.h"

namespace qvcli {

bool checkedLength(OpenFile &file, uint64_t listedSize, uint64_t &length, std::string &why) {
    int64_t answered = file.length();
    if (answered < 0 || uint64_t(answered) > kSaneLength) {
        why = "its length is not a size a file can have (" + std::to_string(answered) + ")";
        return false;
    }
    // The module answers 0 also when the length cannot be had.
    if (answered == 0 && listedSize > 0) {
        why = "its length cannot be read (the listing says " + std::to_string(listedSize) + " bytes)";
        return false;
    }
    length = uint64_t(answered);
    return true;
}

bool readToEnd(OpenFile &file, const std::string &path, uint64_t listedSize, std::vector<char> &buffer,
               std::string &why, const std::function<bool(const char *, uint32_t)> &sink) {
    uint64_t length = 0;
    if (!checkedLength(file, listedSize, length, why)) return false;
    uint64_t total = 0;
    for (;;) {
        // Cleared inside the loop, as the sink may leave a system error of its own between two
        // reads.
        clearSystemError();
        uint32_t n = file.read(buffer.data(), uint32_t(buffer.size()));
        if (n == 0) break;
        total += n;
        if (!sink(buffer.data(), n)) {
            why.clear();
            return false;
        }
    }
    // Only a shortfall fails; a file that grew meanwhile may give more. The sink has already
    // received the pieces read by then.
    if (total < length) {
        std::string reason = failureReason(path, "");
        why = readFailedText(total, length) + (reason.empty() ? "" : ": " + reason);
        return false;
    }
    return true;
}

}  // namespace qvcli
