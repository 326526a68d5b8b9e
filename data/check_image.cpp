// Build-time check of the carried song: the loader must accept the image, or the build stops
// here with the reason instead of producing a program that can only print ":-(".
//   tickplay-songcheck IMAGE STAMP

#include <cstdio>
#include <vector>

#include "module/song.h"
#include "waves/wave_bank.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tickplay-songcheck IMAGE STAMP\n");
        return 2;
    }
    const char* path = argv[1];
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "tickplay: cannot read the song image %s\n", path);
        return 1;
    }
    std::vector<uint8_t> image;
    uint8_t chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) image.insert(image.end(), chunk, chunk + got);
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed || image.empty() || image.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "tickplay: cannot read the song image %s\n", path);
        return 1;
    }
    tickplay::buildWaveBank();
    tickplay::LoadError error = tickplay::LoadError::None;
    tickplay::Song* song =
        tickplay::loadSong(image, tickplay::kOutputRate, &error);
    if (song == nullptr) {
        std::fprintf(stderr, "tickplay: the song image %s is rejected by the loader: %s\n", path,
                     tickplay::loadErrorText(error));
        return 1;
    }
    tickplay::freeSong(song);
    std::FILE* stamp = std::fopen(argv[2], "wb");
    if (stamp == nullptr || std::fclose(stamp) != 0) {
        std::fprintf(stderr, "tickplay: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
