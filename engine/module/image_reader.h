#pragma once
// Bounded reading of a module image. Every byte the loader takes from an image goes through an
// ImageReader, which checks the remaining length before each field: a short image becomes a
// failed read, never a read past its end. Multi-byte fields are big-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tickplay {

class ImageReader {
public:
    // Reads image[offset..]. An offset past the end leaves nothing to read.
    explicit ImageReader(std::span<const uint8_t> image, size_t offset = 0)
        : data_(image.data()), size_(image.size()), pos_(offset < size_ ? offset : size_) {}

    size_t offset() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ == size_; }

    // Hands out the next n bytes and moves past them; false, and nothing taken, if fewer remain.
    bool take(size_t n, const uint8_t** out) {
        if (n > remaining()) return false;
        *out = data_ + pos_;
        pos_ += n;
        return true;
    }

    bool skip(size_t n) {
        const uint8_t* ignored = nullptr;
        return take(n, &ignored);
    }

    bool u8(uint8_t* out) {
        const uint8_t* p = nullptr;
        if (!take(1, &p)) return false;
        *out = p[0];
        return true;
    }

    // Big-endian 16-bit value.
    bool u16(uint16_t* out) {
        const uint8_t* p = nullptr;
        if (!take(2, &p)) return false;
        *out = static_cast<uint16_t>((p[0] << 8) | p[1]);
        return true;
    }

    // The byte at the current position without moving; false at the end.
    bool peek(uint8_t* out) const {
        if (atEnd()) return false;
        *out = data_[pos_];
        return true;
    }

    // Copies the NUL-terminated string at the current position into dst[0..capacity): at most
    // capacity bytes, the rest of dst cleared, so dst holds a NUL unless the string has
    // capacity bytes or more. Moves past the whole string and its NUL, even when it is longer
    // than capacity; a string without a NUL ends at the image's end.
    void nulString(char* dst, size_t capacity) {
        const uint8_t* start = data_ + pos_;
        const void* nul = atEnd() ? nullptr : std::memchr(start, 0, remaining());
        const size_t length =
            nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : remaining();
        const size_t copied = length < capacity ? length : capacity;
        if (copied > 0) std::memcpy(dst, start, copied);
        if (copied < capacity) std::memset(dst + copied, 0, capacity - copied);
        pos_ += nul != nullptr ? length + 1 : length;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

}  // namespace tickplay
