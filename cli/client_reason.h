// Why the disk-client's last call on this thread failed, in its own words, for error messages.
// Only some disk-client libraries can say (the reference one exports QZHDC_LastErrorText); the
// call is looked up at run time in the library beside the module.
#pragma once

#include <string>

namespace qvcli {

// "" when the library cannot say or has nothing to say. Call it right after the failed module
// call, on the same thread, before the next one.
std::string clientReason();

}  // namespace qvcli
