// Why the last call of this thread failed, as text for people (tests, the command-line host).
// Failures are still reported by results alone; the text only explains them. Every layer sets it.
#pragma once

#include <cstdarg>
#include <string>

namespace qzdc {

#if defined(__GNUC__)
#define QZDC_PRINTF(formatAt) __attribute__((format(printf, formatAt, formatAt + 1)))
#else
#define QZDC_PRINTF(formatAt)
#endif

// Replaces the text (printf-style).
void setLastError(const char *format, va_list args);

// Replaces the text and answers false, so that a failing check can read `return fail("...")`.
bool fail(const char *format, ...) QZDC_PRINTF(1);

// Replaces the text and answers `result`: `return failWith(kFailed, "...")`.
template <class Result>
Result failWith(Result result, const char *format, ...) QZDC_PRINTF(2);

template <class Result>
Result failWith(Result result, const char *format, ...) {
    va_list args;
    va_start(args, format);
    setLastError(format, args);
    va_end(args);
    return result;
}

void clearLastError();
const char *lastErrorText();

// The first failure of a walk that goes on past failures (a listing that skips damaged entries):
// later failures do not replace it, and restore() makes it the last error again at the end.
class FirstFailure {
public:
    // Keeps the current last error, unless one is kept already.
    void keep();
    bool any() const { return kept_; }
    // Makes the kept text the last error; answers whether nothing was kept.
    bool restore() const;

private:
    std::string text_;
    bool kept_ = false;
};

}  // namespace qzdc
