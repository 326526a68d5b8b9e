// songc: compiles a song source (data/README.md) into a module image. Installed as
// tickplay-songc.
//   songc [-h|--help] [-V|--version] SOURCE IMAGE
// On a fault it prints "SOURCE:line:column: message" and exits with status 1, leaving IMAGE as
// it was. The image is checked with the loader before it is written.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "module/song.h"
#include "tools/imagewriter/image_writer.h"
#include "tools/songc/song_source.h"

namespace {

bool readFile(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    *text = content.str();
    return true;
}

// Writes the whole image under a temporary name and renames it into place, so that a reader
// never finds a partly written image under the real name.
bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temporary = path + ".songc-part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    bool closed = std::fclose(out) == 0;
    // std::filesystem::rename replaces an existing image on every system (std::rename does
    // not on Windows, where the build runs songc under Wine).
    std::error_code renameError;
    if (written && closed) {
        std::filesystem::rename(temporary, path, renameError);
        if (renameError) errno = renameError.default_error_condition().value();
    }
    if (!written || !closed || renameError) {
        int saved = errno;
        std::remove(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

const char kUsage[] =
    "Usage: %s SOURCE IMAGE\n"
    "Compiles a tickplay song source (plain text) into a module image for tickplay,\n"
    "tickplay-render and tickplay-pack. The image is checked with the loader before it is\n"
    "written; on a fault the message is SOURCE:line:column: what is wrong, and IMAGE is\n"
    "left as it was.\n"
    "\n"
    "  SOURCE         the song source\n"
    "  IMAGE          the module image to write\n"
    "  -h, --help     print this text\n"
    "  -V, --version  print the version\n";

// The name the program was started under, for its usage line: songc in the build tree,
// tickplay-songc once installed.
std::string programName(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "songc";
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = programName(argv[0]);
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf(kUsage, program.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf("%s %s\n", program.c_str(), TICKPLAY_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE IMAGE\nTry '%s --help'.\n", program.c_str(), program.c_str());
        return 2;
    }
    const char* sourcePath = argv[1];
    const char* imagePath = argv[2];

    std::string text;
    if (!readFile(sourcePath, &text)) {
        std::fprintf(stderr, "%s: cannot read: %s\n", sourcePath, std::strerror(errno));
        return 1;
    }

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

    if (!writeFileWhole(imagePath, image)) {
        std::fprintf(stderr, "%s: cannot write: %s\n", imagePath, std::strerror(errno));
        return 1;
    }
    return 0;
}
