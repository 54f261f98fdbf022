// The --json forms of ls, stat and disks: one schema, the same field names everywhere (see the
// README). Names are written as the bytes they are (UTF-8 on the recorder), with the characters
// JSON reserves escaped.
#pragma once

#include <string>

#include "storage.h"

namespace qvcli {

std::string jsonString(const std::string &text);
// {"name":…,"path":…,"kind":…,"size":…,"modified":…,"mode":…}: modified is seconds since 1970
// UTC or null, mode the permission bits of a recorder entry or null.
std::string entryJson(const std::string &path, const Entry &entry);

}  // namespace qvcli
