// tickplay-render: renders a module image to a WAV file (or raw PCM) as fast as the machine
// allows, block for block what the player plays and captures.
//
//   tickplay-render [OPTIONS] MODULE OUTPUT   (tickplay-render --help lists them)
//
// Exit status: 0 done, 1 error (unreadable or rejected module, bad subsong, cannot write),
// 2 usage error.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/inputs.h"
#include "cli/mix_setting.h"
#include "cli/module_file.h"
#include "cli/options.h"
#include "cli/run_main.h"
#include "cli/safe_text.h"
#include "cli/song_facts.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/replay/sequencer.h"
#include "engine/replay/song_end.h"
#include "engine/waves/wave_bank.h"
#include "io/console.h"
#include "io/file.h"
#include "io/wav_header.h"
#include "tools/render/batch.h"
#include "tools/render/fade.h"
#include "tools/render/replay_trace.h"
#ifdef _WIN32
#include "io/windows_text.h"
#endif

namespace tickplay {
namespace {

constexpr const char* kProgram = "tickplay-render";
constexpr int kExitFailure = 1;
constexpr uint64_t kMaxBlocksOption = uint64_t{1} << 40;
constexpr double kMaxFadeSeconds = 1e7;
constexpr uint64_t kMaxTimeSeconds = 10000000;  // --start and --length
constexpr uint64_t kMaxLoops = 1000000;
constexpr double kProgressSeconds = 0.25;  // time between two updates of the progress line
// The longest a counting pass measures a song for raw output, which has no size limit of its
// own: as long as a WAV file holds, about 6.7 hours (a few seconds of counting). A song that
// has not ended by then may never end; --blocks gives the length instead.
constexpr uint64_t kMaxMeasuredRawBlocks = kWavMaxBlocks;

// The options of --help's main list, then those under "Diagnostics".
constexpr cli::OptionDef kOptions[] = {
    {0, "raw", nullptr, "write headerless PCM (s16le, left first) instead of a WAV file"},
    {'b', "blocks", "N", "render exactly N blocks of 1/50 second, whether or not the song ends"},
    {'s', "subsong", "K", "start at subsong K (default 0, the whole song)"},
    {'l', "loops", "N", "play the song N times (default 1)"},
    {0, "start", "TIME", "begin TIME into the song (seconds as 90.5, or m:ss as 1:30.5)"},
    {0, "length", "TIME", "render TIME of it at most (default: up to the end)"},
    {'f', "fade", "S", "fade the last S seconds out linearly (default 0: no fade)"},
    {0, "mute", "LIST", "silence channels LIST (numbers from 1, comma-separated: 1,3)"},
    {0, "solo", "LIST", "silence every channel but those of LIST (one stem: --solo 2)"},
    {'q', "quiet", nullptr, "no progress line on standard error"},
    {'h', "help", nullptr, "print this text and exit"},
    {'V', "version", nullptr, "print the version and exit"},
    {0, "trace", "N", "write the replay's trace of the first N ticks (text) instead of sound"},
};
constexpr size_t kDiagnosticOptions = 1;  // the last entries of kOptions

// kOptions with the collection mode's options before the diagnostics: the table parsed.
const std::vector<cli::OptionDef>& allOptions() {
    static const std::vector<cli::OptionDef> all = [] {
        const std::span<const cli::OptionDef> own(kOptions);
        std::vector<cli::OptionDef> table(own.begin(), own.end() - kDiagnosticOptions);
        for (const cli::OptionDef& def : render::collectionOptions()) table.push_back(def);
        table.insert(table.end(), own.end() - kDiagnosticOptions, own.end());
        return table;
    }();
    return all;
}

std::string helpText() {
    const std::span<const cli::OptionDef> all(kOptions);
    return "Usage: tickplay-render [OPTIONS] MODULE OUTPUT\n"
           "  or:  tickplay-render [OPTIONS] INPUT... -o DIR|TEMPLATE\n"
           "  or:  tickplay-render --info [--json] INPUT...\n"
           "Renders a module image to 44100 Hz 16-bit stereo PCM without waiting for real time;\n"
           "or many, side by side on every processor, into WAV, raw, FLAC, Opus or MP3 files.\n"
           "\n"
           "  MODULE                a module image file; - for standard input\n"
           "  OUTPUT                the file to write; - for standard output\n"
           "  INPUT                 a module, a folder (searched with its subfolders), a playlist\n"
           "                        (.m3u, .m3u8) or - (a module on standard input)\n" +
           cli::optionHelp(all.first(all.size() - kDiagnosticOptions)) +
           "\n"
           "Collections, formats, rates and loudness:\n" +
           cli::optionHelp(render::collectionOptions()) + render::collectionHelp() +
           "\n"
           "Diagnostics:\n" +
           cli::optionHelp(all.last(kDiagnosticOptions)) +
           "  The trace has one line per tick and channel, in the format of the reference traces:\n"
           "  tickplay-render --trace 200 tests/data/vectors/v301.hvl - | diff - tests/data/vectors/v301.trace\n"
           "\n"
           "Without --blocks every block is rendered up to and including the one in which the song\n"
           "ends, and at least 8: the blocks the player captures. A song that has not ended within\n"
           "the 6.7 hours a WAV file holds is cut there, or with --raw refused: --blocks gives its length.\n"
           "--start and --length cut frames out of that whole render, exact to the frame; --fade fades\n"
           "the end of what is written.\n"
           "A regular OUTPUT file is written under a temporary name and put in place only when complete.\n"
           "\n"
           "Exit status: 0 done, 1 an error (named with its file), 2 a bad option or value.\n";
}

struct Options {
    bool raw = false;
    bool quiet = false;
    bool fixedBlocks = false;
    uint64_t blocks = 0;
    uint32_t subsong = 0;  // 0 = the song as it starts after loading
    uint32_t loops = 1;
    double fadeSeconds = 0;
    std::string start;        // --start as given; empty: from the first frame
    uint64_t startFrame = 0;  // first frame of the whole render that is written
    bool lengthGiven = false;
    std::string length;         // --length as given
    uint64_t lengthFrames = 0;  // frames written at most, >= 1
    uint32_t muted = 0;         // bit n - 1: channel n is silent
    uint32_t soloed = 0;        // bit n - 1: channel n is heard; 0: no solo asked
    bool trace = false;         // print the replay trace of the first traceTicks ticks instead
    uint32_t traceTicks = 0;
    std::string module;
    std::string output;
    render::CollectionOptions collection;  // the options of the collection mode
    bool useCollection = false;            // run by render::runCollection
    std::vector<std::string> operands;
};

// True while the progress line is on standard error without a line end.
bool progressLineShown = false;

// Erases the progress line, so that a message starts on a line of its own; the next update of
// the progress draws it again below the message.
void clearProgressLine() {
    if (!progressLineShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progressLineShown = false;
}

// A file's name and what went wrong, shown safely: both may hold text from a file.
void reportError(const std::string& file, const std::string& reason) {
    clearProgressLine();
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, cli::safeText(file).c_str(), cli::safeText(reason).c_str());
}

void warn(const std::string& file, const std::string& what) {
    clearProgressLine();
    std::fprintf(stderr, "%s: warning: %s: %s\n", kProgram, cli::safeText(file).c_str(), cli::safeText(what).c_str());
}

Options parseOptions(int argc, char** argv) {
    Options o;
    cli::CommandLine line;
    if (const Error error = cli::parseCommandLine(argc, argv, allOptions(), &line))
        cli::usageError(kProgram, error.message);
    for (const cli::OptionValue& option : line.options) {
        const std::string name = option.def->longName;
        uint64_t n = 0;
        Error error;
        if (name == "help") {
            cli::printAndExit(helpText());
        } else if (name == "version") {
            cli::printAndExit(std::string(kProgram) + " " + TICKPLAY_VERSION + "\n");
        } else if (name == "raw") {
            o.raw = true;
        } else if (name == "quiet") {
            o.quiet = true;
        } else if (name == "blocks") {
            error = cli::parseDecimal(option, 0, kMaxBlocksOption, &n);
            o.fixedBlocks = true;
            o.blocks = n;
        } else if (name == "subsong") {
            error = cli::parseDecimal(option, 0, 0xFFFFFFFFu, &n);
            o.subsong = static_cast<uint32_t>(n);
        } else if (name == "loops") {
            error = cli::parseDecimal(option, 1, kMaxLoops, &n);
            // The player's 0 plays until stopped; a render of that would never end.
            if (error && !option.value.empty() && option.value.find_first_not_of('0') == std::string::npos)
                error.message += ": 0 would never end (tickplay's --loops 0 plays until stopped)";
            o.loops = static_cast<uint32_t>(n);
        } else if (name == "start") {
            error = cli::parseTime(option, kOutputRate, kMaxTimeSeconds, &o.startFrame);
            o.start = option.value;
        } else if (name == "length") {
            error = cli::parseTime(option, kOutputRate, kMaxTimeSeconds, &o.lengthFrames);
            if (!error && o.lengthFrames == 0)
                error = Error{option.name + ": '" + option.value + "' is no time to render"};
            o.lengthGiven = true;
            o.length = option.value;
        } else if (name == "fade") {
            error = cli::parseDecimalSeconds(option, kMaxFadeSeconds, &o.fadeSeconds);
        } else if (name == "mute") {
            error = cli::parseChannelList(option, kMaxChannels, &o.muted);
        } else if (name == "solo") {
            error = cli::parseChannelList(option, kMaxChannels, &o.soloed);
        } else if (name == "trace") {
            error = cli::parseDecimal(option, 0, 0xFFFFFFFFu, &n);
            o.trace = true;
            o.traceTicks = static_cast<uint32_t>(n);
        } else {
            render::takeCollectionOption(option, &o.collection, &error);
        }
        if (error) cli::usageError(kProgram, error.message);
    }
    if (o.trace && (!o.start.empty() || o.lengthGiven))
        cli::usageError(kProgram, "--start and --length cut sound; --trace writes none");
    const std::vector<std::string>& operands = line.operands;
    const std::string overlap = mutedAndSoloed(o.muted, o.soloed);
    o.useCollection = o.collection.wanted || (operands.size() == 2 && render::outputNeedsCollection(operands[1]));
    if (o.useCollection) {
        if (!overlap.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, overlap.c_str());
        if (o.trace) cli::usageError(kProgram, "--trace writes the trace of one MODULE to OUTPUT, nothing else");
        if (!o.start.empty() || o.lengthGiven)
            cli::usageError(kProgram, "--start and --length cut one render: give MODULE OUTPUT (WAV or raw)");
        o.operands = operands;
        return o;
    }
    if (operands.size() < 2)
        cli::usageError(kProgram, operands.empty() ? "missing MODULE and OUTPUT" : "missing OUTPUT");
    if (operands.size() > 2) cli::usageError(kProgram, "unexpected argument '" + operands[2] + "'");
    o.module = operands[0];
    o.output = operands[1];
    // A second module where OUTPUT goes is a batch meant without -o: never written over.
    // (The module itself as OUTPUT is refused with its own reason when the output is opened.)
    const io::FileId module = o.module == "-" ? io::fileIdOfStandardInput() : io::fileIdOf(o.module.c_str());
    if (o.output != "-" && !io::sameFile(module, io::fileIdOf(o.output.c_str())) &&
        (cli::namedLikeModule(o.output) || looksLikeModule(o.output)))
        cli::usageError(
            kProgram, "OUTPUT '" + o.output + "' is a module, not written over; to render several modules give -o DIR");
    if (!overlap.empty()) std::fprintf(stderr, "%s: warning: %s\n", kProgram, overlap.c_str());
    return o;
}

// Reads the whole image ("-": standard input).
Error readImage(const std::string& path, std::vector<uint8_t>* image) {
    return path == "-" ? readModuleFromStandardInput(image) : readModuleFile(path, image);
}

std::string moduleName(const std::string& path) { return path == "-" ? "standard input" : path; }

// A Song at the start of the chosen subsong with the channels muted as asked, in *started, or an
// error. A channel named that the song lacks ends the program as a usage error.
Error startRenderSong(const std::vector<uint8_t>& image, const Options& o, SongPtr* started) {
    SongPtr song;
    if (Error error = startSong(image, o.subsong, &song)) return error;
    if (const Error error = checkNamedChannels(o.muted | o.soloed, song->channelCount))
        cli::usageError(kProgram, error.message);
    setMutedChannels(song.get(), static_cast<uint16_t>(silencedChannels(o.muted, o.soloed, song->channelCount)));
    *started = std::move(song);
    return {};
}

// The progress line on standard error, rewritten in place, when standard error is a terminal.
// The speed shown is measured from the start of the stage (the rendering; the measuring pass,
// a skip through the song, is over too soon to show).
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}

    void begin(const char* stage) {
        stage_ = stage;
        start_ = last_ = Clock::now();
    }

    void update(const Song& song, uint64_t blocks, uint64_t total) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (std::chrono::duration<double>(now - last_).count() < kProgressSeconds) return;
        last_ = now;
        show(song, blocks, total);
    }

    void done(const Song& song, uint64_t blocks) {
        if (!enabled_) return;
        stage_ = "rendered";
        show(song, blocks, blocks);
        std::fputc('\n', stderr);
        progressLineShown = false;
    }

    ~Progress() { clearProgressLine(); }

private:
    using Clock = std::chrono::steady_clock;

    void show(const Song& song, uint64_t blocks, uint64_t total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
        const double songSeconds = static_cast<double>(blocks) / kBlocksPerSecond;
        const std::string totalText = total != 0 ? " / " + clockText(total, ClockDigits::Tenths) : std::string();
        std::fprintf(stderr, "\r%s: position %d/%u  %s%s  %.0fx real time\033[K", stage_, song.currentPosition,
                     unsigned{song.positionCount}, clockText(blocks, ClockDigits::Tenths).c_str(), totalText.c_str(),
                     elapsed > 0 ? songSeconds / elapsed : 0.0);
        std::fflush(stderr);
        progressLineShown = true;
    }

    bool enabled_;
    const char* stage_ = "";
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

// Blocks to render without --blocks: the player's stopping rule, counted by skipping through
// the song once without mixing (engine/mixer/skip.h), cut at `cap` blocks.
uint64_t countBlocks(Song* song, uint32_t loops, uint64_t cap, bool* cut) {
    SongEndCount ends(loops);
    const uint64_t blocks = skipToEnd(song, &ends, cap, nullptr);
    *cut = !ends.complete();
    return blocks;
}

// Linear fade over the last `fadeFrames` frames of `totalFrames` written: of `count` frames
// from the written frame `firstFrame` on, frame g keeps (totalFrames - g) / fadeFrames of its
// amplitude, truncated toward zero.
void fadeFrames(uint8_t* frames, uint32_t count, uint64_t firstFrame, uint64_t totalFrames, uint64_t fadeFrames) {
    const uint64_t fadeStart = totalFrames - fadeFrames;
    for (uint32_t f = 0; f < count; ++f) {
        const uint64_t g = firstFrame + f;
        if (g < fadeStart) continue;
        for (int side = 0; side < 2; ++side) {
            uint8_t* at = frames + size_t{f} * 4 + size_t(side) * 2;
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
            const auto bits = static_cast<uint16_t>(render::fadedSample(sample, g, totalFrames, fadeFrames));
            at[0] = static_cast<uint8_t>(bits & 0xFF);
            at[1] = static_cast<uint8_t>(bits >> 8);
        }
    }
}

#ifndef _WIN32
// True when SIGPIPE was ignored when the program started (the parent asked for write errors).
bool pipeSignalIgnoredAtStart = false;
#endif

// A failed write of the output. The reader of a pipe going away is no error of ours: the
// program ends quietly, as the tools of a pipeline do when `head` has read enough, by SIGPIPE
// (a shell sees 141, and `set -o pipefail` sees the pipe closed). Without signals (Windows, or a
// parent that ignored SIGPIPE) it exits with 1, still without a message.
int writeFailed(const io::OutputFile& out, const std::string& error) {
    if (!out.readerGone()) {
        reportError(out.displayName(), error);
        return kExitFailure;
    }
    clearProgressLine();
#ifndef _WIN32
    if (!pipeSignalIgnoredAtStart) {
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
#endif
    return kExitFailure;
}

int writeTrace(const Options& o, Song* song, io::OutputFile* out) {
    Error error = out->write(kTraceHeader, std::strlen(kTraceHeader));
    if (!error) error = out->write("\n", 1);
    traceTicks(song, error ? 0 : o.traceTicks, [&](const std::string& line) {
        if (error) return;
        error = out->write(line.data(), line.size());
        if (!error) error = out->write("\n", 1);
    });
    if (!error) error = out->finish();
    if (error) return writeFailed(*out, error.message);
    return 0;
}

// Opens OUTPUT, refusing before anything is written: the module itself (the render would
// replace it, or append to it: - >> MODULE), a standard output that was closed (what is written
// there would be lost) and, for sound data, a terminal.
bool openOutput(const Options& o, io::OutputFile* out) {
    const bool standardOutput = o.output == "-";
    const std::string shown = standardOutput ? "standard output" : o.output;
    if (standardOutput && io::standardOutputWasClosed()) {
        reportError(shown, "is closed; give a file as OUTPUT, or run with standard output open");
        return false;
    }
    const io::FileId module = o.module == "-" ? io::fileIdOfStandardInput() : io::fileIdOf(o.module.c_str());
    const io::FileId output = standardOutput ? io::fileIdOfStandardOutput() : io::fileIdOf(o.output.c_str());
    if (io::sameFile(module, output)) {
        reportError(shown, "is the module being rendered; give another OUTPUT");
        return false;
    }
    Error error;
    if (o.output == "-") {
        out->openStandardOutput();
    } else {
        error = out->open(o.output);
    }
    if (error) {
        reportError(shown, error.message);
        return false;
    }
    if (!o.trace && out->isTerminal()) {
        out->abandon();
        reportError(shown, o.output == "-"
                               ? "is a terminal; sound data is not written there (redirect it: > out.wav, or | aplay)"
                               : "is a terminal; sound data is not written there (give a file, or - and a pipe)");
        return false;
    }
    return true;
}

// The collection mode (and the single form asking for what only it does), with the single
// form's options handed on.
int runCollection(const Options& o) {
    render::CollectionCommand command;
    command.options = o.collection;
    render::RenderSettings& s = command.options.settings;
    s.subsong = o.subsong;
    s.loops = o.loops;
    s.fixedBlocks = o.fixedBlocks;
    s.blocks = o.blocks;
    s.fadeSeconds = o.fadeSeconds;
    s.muted = o.muted;
    s.soloed = o.soloed;
    s.encoderTag = std::string(kProgram) + " " + TICKPLAY_VERSION;
    if (o.raw) {
        if (command.options.formatGiven && s.format != render::Format::Raw)
            cli::usageError(kProgram, "--raw and --format name two formats: give one");
        s.format = render::Format::Raw;
        command.options.formatGiven = true;
    }
    command.quiet = o.quiet;
    const bool single = !command.options.outputGiven && !command.options.info && o.operands.size() == 2;
    command.inputs = o.operands;
    if (single) {
        command.singleOutput = o.operands[1];
        command.inputs.pop_back();
    }
    return render::runCollection(command);
}

int run(const Options& o) {
    applyMixSetting("tickplay-render");
    if (o.useCollection) return runCollection(o);
    std::vector<uint8_t> image;
    const std::string module = moduleName(o.module);
    if (const Error error = readImage(o.module, &image)) {
        reportError(module, error.message);
        return kExitFailure;
    }
    SongPtr song;
    if (const Error error = startRenderSong(image, o, &song)) {
        reportError(module, error.message);
        return kExitFailure;
    }

    // Opened before the song is measured: a path that cannot take the output fails at once.
    io::OutputFile out;
    if (!openOutput(o, &out)) return kExitFailure;
    if (o.trace) return writeTrace(o, song.get(), &out);

    Progress progress(!o.quiet && isatty(STDERR_FILENO) != 0);
    const uint64_t cap = o.raw ? kMaxMeasuredRawBlocks : kWavMaxBlocks;
    uint64_t blocks = o.blocks;
    bool cut = false;
    if (!o.fixedBlocks) {
        blocks = countBlocks(song.get(), o.loops, cap, &cut);
        if (cut && o.raw) {
            out.abandon();
            reportError(module, "does not end within " + clockText(blocks, ClockDigits::Tenths) +
                                    " (it may never end); give the length to render with --blocks N");
            return kExitFailure;
        }
        // The output pass starts from the beginning again.
        if (const Error error = startRenderSong(image, o, &song)) {
            reportError(module, error.message);
            return kExitFailure;
        }
    } else if (!o.raw && blocks > kWavMaxBlocks) {
        blocks = kWavMaxBlocks;
        cut = true;
    }
    if (cut) {
        warn(module, "longer than a WAV file can hold; cut after " + std::to_string(blocks) + " blocks (" +
                         clockText(blocks, ClockDigits::Tenths) + ")");
    }

    // The frames written: [first, end) of the whole render's blocks x 882.
    const uint64_t wholeFrames = blocks * kFramesPerBlock;
    const uint64_t first = o.startFrame;
    if (!o.start.empty() && first >= wholeFrames) {
        reportError(module, "--start " + o.start + " is past the end of the song (" +
                                clockText(blocks, ClockDigits::Tenths) + ")");
        return kExitFailure;
    }
    uint64_t end = wholeFrames;
    if (o.lengthGiven && o.lengthFrames < wholeFrames - first) {
        end = first + o.lengthFrames;
    } else if (o.lengthGiven && o.lengthFrames > wholeFrames - first) {
        warn(module, "--length " + o.length + " runs past the end of the song (" +
                         clockText(blocks, ClockDigits::Tenths) + "); the output stops there");
    }
    const uint64_t totalFrames = end - first;
    const uint64_t outputBlocks = (totalFrames + kFramesPerBlock - 1) / kFramesPerBlock;

    const auto fadeWanted = static_cast<uint64_t>(std::llround(o.fadeSeconds * kOutputRate));
    const uint64_t fadeLength = fadeWanted < totalFrames ? fadeWanted : totalFrames;
    if (fadeWanted > totalFrames) {
        char text[160];
        std::snprintf(text, sizeof text, "--fade %g s is longer than the %s rendered; the whole output fades out",
                      o.fadeSeconds, clockText(outputBlocks, ClockDigits::Tenths).c_str());
        warn(module, text);
    }

    if (!o.raw) {
        uint8_t header[kWavHeaderBytes];
        writeWavHeader(header, static_cast<uint32_t>(totalFrames * (kBlockBytes / kFramesPerBlock)));
        if (const Error error = out.write(header, sizeof header)) return writeFailed(out, error.message);
    }
    // The blocks before the first frame are skipped, not mixed; each block after is rendered and
    // the part of it within [first, end) written.
    skipBlocks(song.get(), first / kFramesPerBlock);
    uint8_t block[kBlockBytes];
    progress.begin("rendering");
    uint64_t written = 0;
    for (uint64_t b = first / kFramesPerBlock; written < totalFrames; ++b) {
        renderBlock(song.get(), block);
        const uint64_t blockFirst = b * kFramesPerBlock;
        const auto from = static_cast<uint32_t>(first > blockFirst ? first - blockFirst : 0);
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(kFramesPerBlock - from, totalFrames - written));
        uint8_t* frames = block + size_t{from} * (kBlockBytes / kFramesPerBlock);
        if (fadeLength != 0) fadeFrames(frames, count, written, totalFrames, fadeLength);
        if (const Error error = out.write(frames, size_t{count} * (kBlockBytes / kFramesPerBlock)))
            return writeFailed(out, error.message);
        written += count;
        progress.update(*song, (written + kFramesPerBlock - 1) / kFramesPerBlock, outputBlocks);
    }
    if (const Error error = out.finish()) return writeFailed(out, error.message);
    progress.done(*song, outputBlocks);
    return 0;
}

// The program's start: standard streams, signals and the size limit set up before the command
// line is read.
int start(int argc, char** argv) {
#ifndef _WIN32
    // A pipe whose reader went away is seen as a failed write, so that the progress line is
    // cleared first; the program then ends by SIGPIPE all the same (writeFailed).
    struct sigaction pipeAction {};
    sigaction(SIGPIPE, nullptr, &pipeAction);
    pipeSignalIgnoredAtStart = pipeAction.sa_handler == SIG_IGN;
    signal(SIGPIPE, SIG_IGN);
#endif
    // A file-size limit: the write fails with EFBIG and the partial file is removed.
    io::failWritesPastTheSizeLimit();
    const Options options = parseOptions(argc, argv);
    io::removeTemporaryFilesOnStop();
    return run(options);
}

}  // namespace
}  // namespace tickplay

TICKPLAY_MAIN(tickplay::start)
