#include "io/last_error.h"

#include <cstdio>

namespace qzdc {

namespace {
// A plain array: no destructor has to run when a thread ends inside the library.
thread_local char errorText[512];
}  // namespace

// The callers start the list; the analyzer cannot see that through the parameter.
void setLastError(const char *format, va_list args) {
    std::vsnprintf(errorText, sizeof errorText, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
}

bool fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    setLastError(format, args);
    va_end(args);
    return false;
}

void clearLastError() { errorText[0] = '\0'; }

const char *lastErrorText() { return errorText; }

void FirstFailure::keep() {
    if (kept_) return;
    kept_ = true;
    text_ = errorText;
}

bool FirstFailure::restore() const {
    if (kept_) fail("%s", text_.c_str());
    return !kept_;
}

}  // namespace qzdc
