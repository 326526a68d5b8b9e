#include "cli/key_decoder.h"

#include <cstring>

#include "cli/keys.h"

namespace tickplay::cli {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kControlSequence = '[';  // ESC [ params final: CSI
constexpr uint8_t kSingleShift = 'O';      // ESC O final: SS3, the arrows in application mode
constexpr uint8_t kFirstNonAscii = 0x80;

bool parameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }     // digits, ; and the like
bool intermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }  // space .. /
bool finalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

int arrowKey(uint8_t final) {
    switch (final) {
        case 'A':
            return kKeyUp;
        case 'B':
            return kKeyDown;
        case 'C':
            return kKeyRight;
        case 'D':
            return kKeyLeft;
        default:
            return kNoKey;
    }
}

// ESC [ 5 ~ and ESC [ 6 ~: the page keys; the first parameter alone decides.
int tildeKey(const uint8_t* params, size_t count) {
    size_t digits = 0;
    while (digits < count && params[digits] >= '0' && params[digits] <= '9') ++digits;
    if (digits != 1) return kNoKey;
    if (params[0] == '5') return kKeyPageUp;
    if (params[0] == '6') return kKeyPageDown;
    return kNoKey;
}

}  // namespace

void KeyDecoder::feed(const uint8_t* bytes, size_t count, uint64_t nowNs) {
    if (count > room()) count = room();
    std::memcpy(bytes_ + count_, bytes, count);
    for (size_t i = 0; i < count; ++i) times_[count_ + i] = nowNs;
    count_ += count;
}

void KeyDecoder::drop(size_t n) {
    std::memmove(bytes_, bytes_ + n, count_ - n);
    std::memmove(times_, times_ + n, (count_ - n) * sizeof times_[0]);
    count_ -= n;
}

int KeyDecoder::takeKey() {
    while (count_ > 0) {
        const uint8_t first = bytes_[0];
        if (first != kEsc) {
            drop(1);
            if (first >= kFirstNonAscii || first == 0) continue;  // a byte of a character no key has
            return first;
        }
        if (count_ == 1) return kNoKey;  // a lone Esc, or the start of a sequence still coming
        const uint8_t second = bytes_[1];
        if (second == kEsc) {
            drop(1);  // ESC ESC: the first is a meta prefix (Alt with an arrow), the second is looked at anew
            continue;
        }
        if (second == kSingleShift) {
            if (count_ < 3) return kNoKey;
            const int key = arrowKey(bytes_[2]);
            drop(3);
            if (key != kNoKey) return key;
            continue;
        }
        if (second != kControlSequence) {
            drop(2);  // Alt with a character: the character's key
            if (second >= kFirstNonAscii) continue;
            return second;
        }
        size_t at = 2;
        while (at < count_ && parameterByte(bytes_[at])) ++at;
        const size_t paramEnd = at;
        while (at < count_ && intermediateByte(bytes_[at])) ++at;
        if (at == count_) {
            if (count_ == kCapacity) clear();  // longer than any key's: never one
            return kNoKey;                     // still coming
        }
        if (!finalByte(bytes_[at])) {
            drop(at);  // broken off: what follows is looked at anew
            continue;
        }
        const uint8_t final = bytes_[at];
        const int key = final == '~' ? tildeKey(bytes_ + 2, paramEnd - 2) : arrowKey(final);
        drop(at + 1);
        if (key != kNoKey) return key;
    }
    return kNoKey;
}

int KeyDecoder::takeHeld(uint64_t nowNs) {
    if (count_ == 0 || nowNs < heldUntil()) return kNoKey;
    const bool loneEscape = count_ == 1 && bytes_[0] == kEsc;
    clear();
    return loneEscape ? kKeyEscape : kNoKey;
}

}  // namespace tickplay::cli
