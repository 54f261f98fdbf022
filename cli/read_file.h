// Reading a whole file through the module, telling its end from a failure. The module answers
// 0 both at the end of a file and when a read fails, so a file's bytes count only once they reach
// its length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage.h"

namespace qvcli {

// The largest length taken for a file's own: more than any disk holds (64 PiB).
const uint64_t kSaneLength = uint64_t(1) << 56;

// The length of an open file, checked against what its listing said (listedSize): false, with
// the reason, when it is not a size a file can have.
bool checkedLength(OpenFile &file, uint64_t listedSize, uint64_t &length, std::string &why);

// Reads file from its start to its length in pieces of buffer's size and hands each to sink (a
// sink that answers false stops the read, with why left empty). False, with the reason, when
// the length is not sane or a read fails before the length is reached.
bool readToEnd(OpenFile &file, const std::string &path, uint64_t listedSize, std::vector<char> &buffer,
               std::string &why, const std::function<bool(const char *, uint32_t)> &sink);

}  // namespace qvcli
