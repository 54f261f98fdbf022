// Why the last call of this thread failed, as text for people (tests, the command-line host).
// Failures are still reported by results alone; the text only explains them.
#pragma once

// Replaces the text (printf-style). Always answers false, so that a failing check can read
// `return fail("...")`.
bool fail(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void clearLastError();
const char *lastErrorText();
