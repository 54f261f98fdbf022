// Start-up and shutdown of the module: the platform's load and unload hooks call these.
#pragma once

namespace qv {

// Loads the disk-client library from the folder of the module's own file.
void attachModule() noexcept;
// Frees it again.
void detachModule() noexcept;

}  // namespace qv
