#pragma once
// Reading and writing whole files in tests: the one file reader every test program uses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tickplay::test {

// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

// The whole content of a file as text; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string* content);
bool writeWholeFile(const std::string& path, const std::string& content);
// True when anything is there, a link to nothing included.
bool fileExists(const std::string& path);

}  // namespace tickplay::test
