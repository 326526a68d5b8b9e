// songc: compiles a song source (data/README.md) into a module image. Installed as
// tickplay-songc.
//   songc [-h|--help] [-V|--version] SOURCE IMAGE   (options as tickplay's: cli/options.h)
// On a fault it prints "SOURCE:line:column: message" and exits with status 1, leaving IMAGE as
// it was. The image is checked with the loader before it is written.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/run_main.h"
#include "engine/module/song.h"
#include "io/file.h"
#include "tools/imagewriter/image_writer.h"
#include "tools/songc/song_source.h"

namespace {

constexpr size_t kMaxSourceBytes = 16 << 20;  // a song source is text of a few kilobytes

// Writes the whole image through the file layer: a reader never finds a partly written image
// under the real name, and a failure leaves the old one as it was.
tickplay::Error writeImageFile(const char* path, const std::vector<uint8_t>& bytes) {
    tickplay::io::OutputFile out;
    if (tickplay::Error error = out.open(path)) return error;
    if (tickplay::Error error = out.write(bytes.data(), bytes.size())) return error;
    return out.finish();
}

constexpr tickplay::cli::OptionDef kOptions[] = {
    {'h', "help", nullptr, "print this text and exit"},
    {'V', "version", nullptr, "print the version and exit"},
};

// The name the program was started under, for its messages: songc in the build tree,
// tickplay-songc once installed.
std::string programName(const char* argv0) { return tickplay::io::pathFileName(argv0 != nullptr ? argv0 : "songc"); }

std::string helpText(const std::string& program) {
    return "Usage: " + program +
           " [OPTIONS] SOURCE IMAGE\n"
           "Compiles a tickplay song source (plain text) into a module image for tickplay,\n"
           "tickplay-render and tickplay-pack.\n"
           "\n"
           "  SOURCE                the song source\n"
           "  IMAGE                 the module image to write\n" +
           tickplay::cli::optionHelp(kOptions) +
           "\n"
           "The image is checked with the loader before it is written. On a fault the message is\n"
           "SOURCE:line:column: what is wrong, and IMAGE is left as it was.\n"
           "\n"
           "Exit status: 0 done, 1 a fault in the source or a file that cannot be read or written,\n"
           "2 a bad option.\n";
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    namespace cli = tickplay::cli;
    const std::string program = programName(argv[0]);
    cli::CommandLine line;
    if (const tickplay::Error error = cli::parseCommandLine(argc, argv, kOptions, &line))
        cli::usageError(program, error.message);
    for (const cli::OptionValue& option : line.options) {
        if (option.def->shortName == 'h') cli::printAndExit(helpText(program));
        if (option.def->shortName == 'V') cli::printAndExit(program + " " + TICKPLAY_VERSION + "\n");
    }
    if (line.operands.size() != 2)
        cli::usageError(program, line.operands.size() < 2 ? "missing SOURCE or IMAGE"
                                                          : "unexpected argument '" + line.operands[2] + "'");
    const char* sourcePath = line.operands[0].c_str();
    const char* imagePath = line.operands[1].c_str();

    tickplay::io::removeTemporaryFilesOnStop();
    tickplay::io::failWritesPastTheSizeLimit();

    std::vector<uint8_t> sourceBytes;
    const tickplay::io::ReadResult read = tickplay::io::readWholeFile(sourcePath, kMaxSourceBytes, &sourceBytes);
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", sourcePath, read.error.message.c_str());
        return 1;
    }
    const std::string text(sourceBytes.begin(), sourceBytes.end());

    tickplay::image::ModuleDesc song;
    if (const tickplay::Error error = tickplay::songc::parseSong(text, &song)) {
        std::fprintf(stderr, "%s:%s\n", sourcePath, error.message.c_str());
        return 1;
    }

    std::vector<uint8_t> image;
    if (const tickplay::Error error = tickplay::image::encodeImage(song, &image)) {
        std::fprintf(stderr, "%s: %s\n", sourcePath, error.message.c_str());
        return 1;
    }
    tickplay::LoadError loadError = tickplay::LoadError::None;
    tickplay::Song* loaded = tickplay::loadSong(image, tickplay::kOutputRate, &loadError);
    if (loaded == nullptr) {
        std::fprintf(stderr, "%s: the compiled image is refused by the loader: %s\n", sourcePath,
                     tickplay::loadErrorText(loadError));
        return 1;
    }
    tickplay::freeSong(loaded);

    if (const tickplay::Error error = writeImageFile(imagePath, image)) {
        std::fprintf(stderr, "%s: %s\n", imagePath, error.message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

TICKPLAY_MAIN(run)
