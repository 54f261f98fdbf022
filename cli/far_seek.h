// Moving an open module file to any 64-bit position, the recorder's included.
#pragma once

#include <cstdint>

#include "quelvar.h"

namespace qvcli {

// Moves handle to position from the start of its file; true once the module's position is there.
bool seekFar(IOHandle *handle, uint64_t position);

}  // namespace qvcli
