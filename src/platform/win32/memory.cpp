// Memory on Windows, through the call table so that a test can refuse it.
#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/call_table.h"

namespace qv::platform {

void *allocate(std::size_t size) noexcept { return win32::osMalloc(size); }

void release(void *memory) noexcept { std::free(memory); }

}  // namespace qv::platform
