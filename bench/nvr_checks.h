// The checks before any timing that the native and the Windows NVR programs share.
#pragma once

#include "bench_data.h"

namespace qvbench {

// Whether the module and the raw walk list every entry of each folder of the listing cases, and
// the module opens the file seven names deep; says on standard error what does not hold.
bool foldersAgree(const DataSet &data);

}  // namespace qvbench
