/*
 * Checks the bytes of a WAV file and hands back a WavFile with its sizes, its samples and a
 * verdict. readWav loads the file and passes the bytes to parseWav, which reads at fixed offsets
 * and returns at the first mismatch, with valid still false and the reason in problem.
 */
#include "support/wav_file.h"

#include "support/temp_dir.h"

namespace tickplay::test {
namespace {

// Low byte first. The cast through uint8_t keeps a byte of 0x80 or more from sign-extending over
// the others where char is signed. The caller makes sure that at + 3 is inside the string.
uint32_t u32At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint32_t u16At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

}  // namespace

WavFile parseWav(const std::string& bytes) {
    WavFile wav;
    constexpr size_t kHeader = 44;
    if (bytes.size() < kHeader) {
        wav.problem = "shorter than a header: " + std::to_string(bytes.size()) + " bytes";
        return wav;
    }
    // Set before the checks, so a file with a wrong header still shows its sizes and samples.
    wav.riffSize = u32At(bytes, 4);
    wav.dataSize = u32At(bytes, 40);
    wav.samples = bytes.substr(kHeader);
    struct Field {
        const char* name;
        uint32_t found, expected;
    };
    // Both sizes follow from the real length: a file of 1044 bytes must state 1036 and 1000.
    const Field fields[] = {
        {"RIFF size", wav.riffSize, uint32_t(bytes.size() - 8)},
        {"format chunk size", u32At(bytes, 16), 16},
        {"format tag", u16At(bytes, 20), 1},
        {"channels", u16At(bytes, 22), 2},
        {"frames per second", u32At(bytes, 24), 44100},
        {"bytes per second", u32At(bytes, 28), 176400},
        {"bytes per frame", u16At(bytes, 32), 4},
        {"bits per sample", u16At(bytes, 34), 16},
        {"data size", wav.dataSize, uint32_t(bytes.size() - kHeader)},
    };
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0) {
        wav.problem = "wrong chunk tags";
        return wav;
    }
    for (const Field& field : fields) {
        if (field.found != field.expected) {
            wav.problem = std::string(field.name) + " is " + std::to_string(field.found) + ", expected " +
                          std::to_string(field.expected);
            return wav;
        }
    }
    wav.valid = true;
    return wav;
}

WavFile readWav(const std::string& path) {
    std::string bytes;
    if (!readWholeFile(path, &bytes)) {
        WavFile missing;
        missing.problem = "cannot read " + path;
        return missing;
    }
    return parseWav(bytes);
}

}  // namespace tickplay::test
