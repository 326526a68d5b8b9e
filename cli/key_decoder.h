#pragma once
// Keys out of the bytes a terminal sends: a character is one byte, an arrow or a page key an
// escape sequence of three or more (ESC [ C, ESC O C, ESC [ 5 ~, with or without modifier
// parameters as in ESC [ 1 ; 2 C). A sequence may arrive split over several reads, and a burst
// (a paste, keys batched over a slow link) many keys at once; each key comes out whole, one by
// one. A lone Esc is the Esc key only once nothing has followed it for kEscapeWaitNs: the start
// of a sequence is never taken for it. Platform-free: the terminal layer feeds it what it
// reads, with the time.

#include <cstddef>
#include <cstdint>

namespace tickplay::cli {

class KeyDecoder {
public:
    static constexpr size_t kCapacity = 64;                 // bytes held at most
    static constexpr uint64_t kEscapeWaitNs = 100'000'000;  // 0.1 s, as terminal editors wait

    // Bytes that may be fed now.
    size_t room() const { return kCapacity - count_; }
    // Appends up to room() bytes, read at `nowNs` (a monotonic time); the rest are dropped.
    void feed(const uint8_t* bytes, size_t count, uint64_t nowNs);

    // The next key the bytes held make whole, or kNoKey. Bytes that may still begin a sequence
    // (a lone Esc, ESC [ 1) stay held; bytes of no key (other sequences, non-ASCII characters)
    // are passed over.
    int takeKey();

    // Once the bytes held have waited kEscapeWaitNs with nothing more after them: a lone Esc
    // comes out as kKeyEscape, an unfinished sequence is dropped (kNoKey). Call after takeKey
    // found nothing and every byte waiting has been fed. kNoKey while still waiting.
    int takeHeld(uint64_t nowNs);

    // When takeHeld will have decided: the monotonic time, or 0 when nothing is held.
    uint64_t heldUntil() const { return count_ == 0 ? 0 : times_[0] + kEscapeWaitNs; }

    void clear() { count_ = 0; }

private:
    void drop(size_t n);  // the first n bytes

    uint8_t bytes_[kCapacity] = {};
    uint64_t times_[kCapacity] = {};  // when each byte was read
    size_t count_ = 0;
};

}  // namespace tickplay::cli
