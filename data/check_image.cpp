// Build-time check of the carried song: the loader must accept the image, or the build stops
// here with the reason instead of producing a program that can only print ":-(".
//   tickplay-songcheck IMAGE STAMP

#include <cstdio>
#include <string>
#include <vector>

#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "io/file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tickplay-songcheck IMAGE STAMP\n");
        return 2;
    }
    tickplay::io::removeTemporaryFilesOnStop();
    tickplay::io::failWritesPastTheSizeLimit();
    const char* path = argv[1];
    std::vector<uint8_t> image;
    const tickplay::io::ReadResult read = tickplay::io::readWholeFile(path, tickplay::kMaxImageBytes, &image);
    if (!read.ok() || image.empty()) {
        std::fprintf(stderr, "tickplay: cannot read the song image %s: %s\n", path,
                     read.ok() ? "the file is empty" : read.error.message.c_str());
        return 1;
    }
    tickplay::LoadError error = tickplay::LoadError::None;
    tickplay::Song* song = tickplay::loadSong(image, tickplay::kOutputRate, &error);
    if (song == nullptr) {
        std::fprintf(stderr, "tickplay: the song image %s is rejected by the loader: %s\n", path,
                     tickplay::loadErrorText(error));
        return 1;
    }
    tickplay::freeSong(song);
    // The stamp that tells the build the image passed: an empty file, put in place whole.
    tickplay::io::OutputFile stamp;
    tickplay::Error failed = stamp.open(argv[2]);
    if (!failed) failed = stamp.finish();
    if (failed) {
        std::fprintf(stderr, "tickplay: cannot write %s: %s\n", argv[2], failed.message.c_str());
        return 1;
    }
    return 0;
}
