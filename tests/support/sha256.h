#pragma once
// SHA-256 of a byte string, as lowercase hex: enough to compare rendered blocks with the
// reference hashes in tests/data/vectors.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tickplay::testing {

std::string sha256Hex(const uint8_t* data, size_t size);

}  // namespace tickplay::testing
