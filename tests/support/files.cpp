/*
 * Moves whole files between disk and memory in binary mode, so that bytes arrive untranslated, and
 * probes paths without following a final link.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tickplay::test {

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool readWholeFile(const std::string& path, std::string* content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *content = all.str();
    // An empty file gets here too and gives an empty string.
    return true;
}

bool writeWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return bool(out);
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // When the lookup itself fails the status has type none, which exists() takes as false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace tickplay::test
