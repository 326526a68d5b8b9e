#include "cli/safe_text.h"

#include <cstdint>

namespace tickplay::cli {
namespace {

constexpr uint32_t kFirstC1 = 0x80;
constexpr uint32_t kLastC1 = 0x9F;
constexpr uint32_t kDelete = 0x7F;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at text[at], and its length in *bytes; 0 bytes when the
// sequence is not valid UTF-8 (a stray or missing continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF).
uint32_t decodeAt(std::string_view text, size_t at, size_t* bytes) {
    const auto lead = static_cast<unsigned char>(text[at]);
    *bytes = 0;
    size_t length = 0;
    uint32_t point = 0;
    uint32_t smallest = 0;  // the least code point a sequence of this length may carry
    if (lead < 0x80) {
        *bytes = 1;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07u, smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (!isContinuation(next)) return 0;
        point = point << 6 | (next & 0x3Fu);
    }
    if (point < smallest || point > kMaxCodePoint || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    *bytes = length;
    return point;
}

// Characters that steer a terminal or the order in which it shows text.
bool isControl(uint32_t point) {
    if (point < 0x20 || point == kDelete) return true;
    if (point >= kFirstC1 && point <= kLastC1) return true;
    return (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

enum class Refused { Replaced, Escaped };

// Appends one refused character (or one byte that is not UTF-8), `bytes` long: one
// kReplacement, or an escape for each byte (\n, \t, \r, \xNN) that shows what was there.
void appendRefused(std::string* safe, std::string_view bytes, Refused how) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (how == Refused::Replaced) {
        *safe += kReplacement;
        return;
    }
    for (const char c : bytes) {
        if (c == '\n') {
            *safe += "\\n";
        } else if (c == '\t') {
            *safe += "\\t";
        } else if (c == '\r') {
            *safe += "\\r";
        } else {
            const auto byte = static_cast<unsigned char>(c);
            *safe += "\\x";
            *safe += kHex[byte >> 4];
            *safe += kHex[byte & 0xF];
        }
    }
}

std::string made(std::string_view text, bool keepLineBreaks, Refused how) {
    std::string safe;
    safe.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t bytes = 0;
        const uint32_t point = decodeAt(text, at, &bytes);
        if (bytes == 0) {
            appendRefused(&safe, text.substr(at, 1), how);  // each byte that is not UTF-8
            ++at;
        } else if (point == '\n' && keepLineBreaks) {
            safe += '\n';
            at += bytes;
        } else if (isControl(point)) {
            appendRefused(&safe, text.substr(at, bytes), how);
            at += bytes;
        } else {
            safe.append(text.substr(at, bytes));
            at += bytes;
        }
    }
    return safe;
}

}  // namespace

std::string safeText(std::string_view text) { return made(text, false, Refused::Replaced); }

std::string safeLines(std::string_view text) { return made(text, true, Refused::Replaced); }

std::string escapedText(std::string_view text) { return made(text, false, Refused::Escaped); }

}  // namespace tickplay::cli
