/*
 * Backs backend objects with the platform's allocator; the second delete runs when a constructor
 * throws inside nothrow new.
 */
#include "backend/base.h"

#include "platform/platform.h"

void *CBase::operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return qv::platform::allocate(size);
}

void CBase::operator delete(void *memory) noexcept { qv::platform::release(memory); }

void CBase::operator delete(void *memory, const std::nothrow_t &) noexcept { qv::platform::release(memory); }
