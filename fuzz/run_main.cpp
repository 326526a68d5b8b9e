// tickplay-fuzz-run: runs files, or every file of the directories given, through the fuzz
// harness once, without libFuzzer. The seed corpus is checked this way in the ordinary builds,
// a saved crash is replayed under a debugger, and the coverage build measures what a corpus
// reaches.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_song.h"

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tickplay-fuzz-run FILE|DIR...\n");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg, ec)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            if (ec) {
                std::fprintf(stderr, "tickplay-fuzz-run: %s: %s\n", argv[i], ec.message().c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.push_back(arg);
        }
    }
    tickplay::fuzz::initialize();
    std::vector<uint8_t> bytes;
    for (const fs::path& path : inputs) {
        if (!readFile(path, &bytes)) {
            std::fprintf(stderr, "tickplay-fuzz-run: %s: cannot read\n", path.string().c_str());
            return 1;
        }
        // An exact-size copy, so that a read past the end of the image is a read past the end
        // of a heap block (as under libFuzzer).
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        tickplay::fuzz::runOne(exact.data(), exact.size());
    }
    std::printf("%zu inputs run\n", inputs.size());
    return 0;
}
