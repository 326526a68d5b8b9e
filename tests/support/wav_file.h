#pragma once
// Reads a WAV file as tickplay writes it (44-byte header, 44100 Hz 16-bit stereo PCM) and
// checks every header field against the file's real size.

#include <cstdint>
#include <string>

namespace tickplay::test {

struct WavFile {
    bool valid = false;     // the header is the expected one and its sizes match the file
    std::string problem;    // what is wrong when not valid
    uint32_t riffSize = 0;  // the u32 at offset 4
    uint32_t dataSize = 0;  // the u32 at offset 40
    std::string samples;    // the bytes after the header
};

WavFile parseWav(const std::string& bytes);
WavFile readWav(const std::string& path);

}  // namespace tickplay::test
