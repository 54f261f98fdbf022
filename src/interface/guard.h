// No exception crosses the exported interface: an export's body runs inside guarded(), and
// anything thrown becomes the export's failure result.
#pragma once

#include <utility>

namespace qv {

template <typename Result, typename Body>
Result guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace qv
