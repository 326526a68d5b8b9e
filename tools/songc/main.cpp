// songc: compiles a song source (data/README.md) into a module image.
//   songc SOURCE IMAGE
// On a fault it prints "SOURCE:line:column: message" and exits with status 1, leaving IMAGE as
// it was. The image is checked with the loader before it is written.

#include <cstdio>
#include <string>
#include <vector>

#include "module/song.h"
#include "platform/file.h"
#include "tools/imagewriter/image_writer.h"
#include "tools/songc/song_source.h"

namespace {

constexpr size_t kMaxSourceBytes = 16 << 20;  // a song source is text of a few kilobytes

// Writes the whole image through the file layer: a reader never finds a partly written image
// under the real name, and a failure leaves the old one as it was.
bool writeImageFile(const char* path, const std::vector<uint8_t>& bytes, std::string* reason) {
    tickplay::platform::OutputFile out;
    return out.open(path, reason) && out.write(bytes.data(), bytes.size(), reason) && out.finish(reason);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: songc SOURCE IMAGE\n");
        return 2;
    }
    const char* sourcePath = argv[1];
    const char* imagePath = argv[2];

    tickplay::platform::removeTemporaryFilesOnStop();
    tickplay::platform::failWritesPastTheSizeLimit();

    std::vector<uint8_t> sourceBytes;
    const tickplay::platform::ReadResult read =
        tickplay::platform::readWholeFile(sourcePath, kMaxSourceBytes, &sourceBytes);
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", sourcePath, read.reason.c_str());
        return 1;
    }
    const std::string text(sourceBytes.begin(), sourceBytes.end());

    tickplay::image::ModuleDesc song;
    tickplay::songc::SourceError error;
    if (!tickplay::songc::parseSong(text, &song, &error)) {
        std::fprintf(stderr, "%s:%d:%d: %s\n", sourcePath, error.line, error.column, error.message.c_str());
        return 1;
    }

    std::vector<uint8_t> image = tickplay::image::writeImage(song);
    tickplay::LoadError loadError = tickplay::LoadError::None;
    tickplay::Song* loaded = tickplay::loadSong(image.data(), static_cast<uint32_t>(image.size()),
                                                tickplay::kOutputRate, &loadError);
    if (loaded == nullptr) {
        std::fprintf(stderr, "%s: the compiled image is refused by the loader: %s\n", sourcePath,
                     tickplay::loadErrorText(loadError));
        return 1;
    }
    tickplay::freeSong(loaded);

    std::string reason;
    if (!writeImageFile(imagePath, image, &reason)) {
        std::fprintf(stderr, "%s: %s\n", imagePath, reason.c_str());
        return 1;
    }
    return 0;
}
