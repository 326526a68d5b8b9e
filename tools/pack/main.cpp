// tickplay-pack: writes a copy of a tickplay player that carries another song, so a tune can be
// handed out as a player without a compiler.
//
//   tickplay-pack [--player EXE] [--banner FILE] SONG OUTPUT   (options as tickplay's: cli/options.h)
//
// The copy is the player's executable with its pack state set, then SONG's image, the banner and
// a trailer (player/packed_song.h). SONG is checked with the loader, and the player with the
// pack format, before anything is written; OUTPUT appears only once complete, and executable.
// Exit status: 0 done, 1 error, 2 usage error.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/packed_song.h"
#include "cli/run_main.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "io/error.h"
#include "io/file.h"
#include "io/own_executable.h"
#ifdef _WIN32
#include "io/windows_text.h"
#endif

namespace tickplay {
namespace {

constexpr const char* kProgram = "tickplay-pack";
constexpr int kExitFailure = 1;
constexpr uint64_t kMaxPlayerBytes = uint64_t{256} << 20;  // a player is a few MB; this is no player
#ifdef _WIN32
constexpr const char* kPlayerName = "tickplay.exe";
#else
constexpr const char* kPlayerName = "tickplay";
#endif

constexpr cli::OptionDef kOptions[] = {
    {0, "player", "EXE", "the tickplay executable to copy (default: the tickplay beside tickplay-pack)"},
    {0, "banner", "FILE", "the two lines the packed player prints in place of its song's banner"},
    {'h', "help", nullptr, "print this text and exit"},
    {'V', "version", nullptr, "print the version and exit"},
};

std::string helpText() {
    return "Usage: tickplay-pack [OPTIONS] SONG OUTPUT\n"
           "Writes a copy of a tickplay player that carries the module image SONG in place of its song.\n"
           "\n"
           "  SONG                  the module image to carry; checked with the loader first\n"
           "  OUTPUT                the player to write; made executable\n" +
           cli::optionHelp(kOptions) +
           "\n"
           "--player build-windows/tickplay.exe makes a Windows player. A player that is itself a packed\n"
           "copy gives up its packed song for SONG. Without --banner the banner is SONG's file name,\n"
           "then \"packed into this copy of tickplay\". OUTPUT is written under a temporary name and put\n"
           "in place only when complete.\n"
           "\n"
           "Exit status: 0 done, 1 an error (named with its file), 2 a bad option or value.\n";
}

struct Options {
    std::string song;
    std::string output;
    std::string player;  // empty: the tickplay beside this program
    std::string banner;  // empty: the default banner
};

bool fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), reason.c_str());
    return false;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    cli::CommandLine line;
    if (const Error error = cli::parseCommandLine(argc, argv, kOptions, &line))
        cli::usageError(kProgram, error.message);
    for (const cli::OptionValue& option : line.options) {
        const std::string name = option.def->longName;
        if (name == "help") {
            cli::printAndExit(helpText());
        } else if (name == "version") {
            cli::printAndExit(std::string(kProgram) + " " + TICKPLAY_VERSION + "\n");
        } else if (name == "player" || name == "banner") {
            if (option.value.empty()) cli::usageError(kProgram, option.name + " needs a file name");
            (name == "player" ? o.player : o.banner) = option.value;
        }
    }
    const std::vector<std::string>& operands = line.operands;
    if (operands.size() < 2) cli::usageError(kProgram, operands.empty() ? "missing SONG and OUTPUT" : "missing OUTPUT");
    if (operands.size() > 2) cli::usageError(kProgram, "unexpected argument '" + operands[2] + "'");
    o.song = operands[0];
    o.output = operands[1];
    if (o.output == "-")
        cli::usageError(kProgram, "OUTPUT must be a file: a player cannot be written to standard output");
    return o;
}

// A limit in the unit a person reads it in: whole MiB, or bytes below one.
std::string sizeText(uint64_t bytes) {
    constexpr int kMiBShift = 20;
    if (bytes >= (uint64_t{1} << kMiBShift) && bytes % (uint64_t{1} << kMiBShift) == 0)
        return std::to_string(bytes >> kMiBShift) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Reads a whole file of at most `limit` bytes.
Error readWhole(const std::string& path, uint64_t limit, std::vector<uint8_t>* bytes) {
    const io::ReadResult read = io::readWholeFile(path.c_str(), size_t(limit), bytes);
    if (read.failure == io::ReadFailure::TooLarge) return Error{"too large (more than " + sizeText(limit) + ")"};
    if (!read.ok()) return read.error;
    return {};
}

bool readSong(const std::string& path, std::vector<uint8_t>* image) {
    if (const Error error = readWhole(path, kMaxPackedImageBytes, image)) return fail(path, error.message);
    if (!hasModuleMagic(*image)) return fail(path, kNoModuleMagicText);
    LoadError why = LoadError::None;
    Song* song = loadSong(*image, kOutputRate, &why);
    if (song == nullptr) return fail(path, std::string("rejected by the loader: ") + loadErrorText(why));
    freeSong(song);
    return true;
}

bool readBanner(const Options& o, std::string* banner) {
    if (o.banner.empty()) {
        *banner = io::pathFileName(o.song) + "\npacked into this copy of tickplay\n";
        // A song file name with a line break in it would make the banner three lines.
        if (const Error bad = checkPackedBanner(*banner))
            return fail(o.song, "no banner from this name: " + bad.message);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (const Error error = readWhole(o.banner, kMaxPackedBannerBytes, &bytes)) return fail(o.banner, error.message);
    banner->assign(bytes.begin(), bytes.end());
    if (const Error bad = checkPackedBanner(*banner)) return fail(o.banner, bad.message);
    return true;
}

// The player's executable without any song packed after it, with the offset of its pack state.
bool readPlayer(const std::string& path, std::vector<uint8_t>* program, size_t* stateAt) {
    if (const Error error = readWhole(path, kMaxPlayerBytes, program)) return fail(path, error.message);
    // A packed copy's trailer says where its own executable ends: the tag is looked for there
    // only, never in the packed song (a banner may well hold the tag's text).
    PackTrailer trailer{};
    const bool packed =
        program->size() >= kPackTrailerBytes &&
        !decodePackTrailer(program->data() + program->size() - kPackTrailerBytes, program->size(), &trailer);
    const auto programEnd =
        packed ? program->begin() + static_cast<std::ptrdiff_t>(trailer.programBytes) : program->end();
    // The tag is built here at run time, so this program's own bytes never hold the tag with a
    // state after it, and packing tickplay-pack itself is refused like any other program.
    const std::string tag(kPackStateTag);
    size_t found = 0;
    for (auto at = program->begin();;) {
        at = std::search(at, programEnd, tag.begin(), tag.end());
        if (at == programEnd) break;
        const auto state = at + static_cast<std::ptrdiff_t>(tag.size());
        if (state < programEnd && (*state == kStateBuiltIn || *state == kStatePacked)) {
            ++found;
            *stateAt = static_cast<size_t>(state - program->begin());
        }
        ++at;
    }
    if (found != 1)
        return fail(path, "not a tickplay player this tickplay-pack can pack (no pack state of format " +
                              std::to_string(kPackFormat) + ")");
    if ((*program)[*stateAt] == kStateBuiltIn) return true;
    // A packed copy: cut back to its own executable.
    if (program->size() < kPackTrailerBytes) return fail(path, "a packed player without its packed song");
    if (!packed) {
        const Error damage =
            decodePackTrailer(program->data() + program->size() - kPackTrailerBytes, program->size(), &trailer);
        return fail(path, "a packed player whose packed song is damaged: " + damage.message);
    }
    program->resize(static_cast<size_t>(trailer.programBytes));  // less than the file's size, as decoded
    return true;
}

bool writePacked(const std::string& path, const std::vector<uint8_t>& program, const std::vector<uint8_t>& image,
                 const std::string& banner) {
    PackTrailer trailer{program.size(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(banner.size()),
                        packedSongChecksum(image.data(), image.size(), banner), kPackFormat};
    uint8_t trailerBytes[kPackTrailerBytes];
    encodePackTrailer(trailer, trailerBytes);

    io::OutputFile out;
    out.setExecutable();
    Error error = out.open(path);
    if (!error) error = out.write(program.data(), program.size());
    if (!error) error = out.write(image.data(), image.size());
    if (!error) error = out.write(banner.data(), banner.size());
    if (!error) error = out.write(trailerBytes, sizeof trailerBytes);
    if (!error) error = out.finish();
    return !error || fail(path, error.message);
}

int run(const Options& o) {
    std::vector<uint8_t> image;
    if (!readSong(o.song, &image)) return kExitFailure;
    std::string banner;
    if (!readBanner(o, &banner)) return kExitFailure;

    std::string player = o.player;
    if (player.empty()) {
        const std::string self = io::ownExecutablePath();
        if (self.empty()) {
            std::fprintf(stderr, "%s: cannot find the tickplay beside this program; name one with --player\n",
                         kProgram);
            return kExitFailure;
        }
        player = io::pathDirectory(self) + "/" + kPlayerName;
    }
    // OUTPUT replaces what is there only if that is none of the inputs.
    const std::string* inputs[] = {&o.song, &player, &o.banner};
    for (const std::string* input : inputs) {
        if (!input->empty() && io::sameFile(input->c_str(), o.output.c_str())) {
            fail(o.output, "is also an input (" + *input + "); refusing to write over it");
            return kExitFailure;
        }
    }
    std::vector<uint8_t> program;
    size_t stateAt = 0;
    if (!readPlayer(player, &program, &stateAt)) return kExitFailure;
    program[stateAt] = static_cast<uint8_t>(kStatePacked);
    return writePacked(o.output, program, image, banner) ? 0 : kExitFailure;
}

int start(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // An interrupted copy leaves no temporary file; a file-size limit is a failed write.
    io::removeTemporaryFilesOnStop();
    io::failWritesPastTheSizeLimit();
    return run(options);
}

}  // namespace
}  // namespace tickplay

TICKPLAY_MAIN(tickplay::start)
