// libFuzzer's entry points for the harness in fuzz_song.cpp.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_song.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tickplay::fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tickplay::fuzz::runOne(data, size);
    return 0;
}
