// Something that can be read at byte offsets: a disk file, a window of it (one partition), or a
// buffer in memory. Every read names its offset, so one source can serve several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qzdc {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // How many of its first bytes can be read: less than the size for a window cut short.
    virtual uint64_t present() const { return size(); }
    // Reads exactly length bytes at offset; false when any of them lies past the end or the
    // platform read fails.
    virtual bool readAt(uint64_t offset, void *buffer, size_t length) const = 0;

protected:
    bool inside(uint64_t offset, size_t length) const {
        return offset <= size() && length <= size() - offset;
    }
};

// A range of another source (a partition of a disk): offsets start at the range's first byte, and
// nothing outside the range can be read through it. A range that runs past the end of its source
// (a disk image cut short) keeps its size; reads of the bytes that exist succeed, and a read that
// needs bytes past the source's end fails with a reason saying where the source ends.
class WindowSource final : public ByteSource {
public:
    // The base's size is fixed while it is open, so what of the range it holds is known at once.
    WindowSource(const ByteSource &base, uint64_t start, uint64_t length)
        : base_(base), start_(start), length_(length), present_(heldOf(base.size(), start, length)) {}
    uint64_t size() const override { return length_; }
    uint64_t present() const override { return present_; }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        if (offset > present_ || length > present_ - offset) return outside(offset, length);
        return base_.readAt(start_ + offset, buffer, length);
    }

private:
    static uint64_t heldOf(uint64_t end, uint64_t start, uint64_t length) {
        return start >= end ? 0 : (end - start < length ? end - start : length);
    }
    // A read of bytes the window does not hold: outside its range, or past the base's end.
    bool outside(uint64_t offset, size_t length) const;

    const ByteSource &base_;
    uint64_t start_;
    uint64_t length_;
    uint64_t present_;
};

// A buffer in memory, not owned.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void *data, size_t length) : data_(static_cast<const uint8_t *>(data)), length_(length) {}
    uint64_t size() const override { return length_; }
    bool readAt(uint64_t offset, void *buffer, size_t length) const override {
        if (!inside(offset, length)) return false;
        if (length) std::memcpy(buffer, data_ + offset, length);
        return true;
    }

private:
    const uint8_t *data_;
    size_t length_;
};

}  // namespace qzdc
