// tickplay: plays a module (the carried song, or one named on the command line) on the sound
// device and, given a WAV path, captures what it plays.
//
//   tickplay [OPTIONS] [MODULE] [WAV]
//
// Exit status: 0 when the song ended or the user stopped it (the capture finished), 1 on every
// failure (song rejected, no sound device, capture file or WAV file failures), 2 for a bad
// option or value. Each failure prints ":-(" on standard output and one line with the reason on
// standard error. After a stop by SIGINT, SIGQUIT, SIGTERM or SIGHUP the capture is finished and
// the process then ends by that signal, as Unix programs do.

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/output_device.h"
#include "audio/system_event.h"
#include "cli/console_control.h"
#include "cli/mix_setting.h"
#include "cli/module_file.h"
#include "cli/options.h"
#include "cli/run_main.h"
#include "cli/song_facts.h"
#include "cli/terminal.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "io/console.h"
#include "player/carried_song.h"
#include "player/driver.h"
#include "player/player_console.h"
#include "player/wav_capture.h"
#ifdef _WIN32
#include "io/windows_text.h"
#endif

namespace tickplay {
namespace {

constexpr const char* kProgram = "tickplay";
constexpr const char* kCompletionEventName = "WriteEvent";
constexpr uint64_t kMaxLoops = 1000000;  // as tickplay-render
constexpr uint64_t kMaxStartSeconds = 10000000;

// 44100 Hz, 16-bit, stereo PCM: the blocks as renderBlock lays them out.
constexpr uint16_t kBytesPerFrame = kBlockBytes / kFramesPerBlock;
constexpr audio::PcmFormat kOutputFormat = {
    1,                            // integer PCM
    2,                            // channels
    kOutputRate,                  // frames per second
    kOutputRate* kBytesPerFrame,  // bytes per second, 176400
    kBytesPerFrame,               // bytes per frame
    16,                           // bits per sample
};

constexpr cli::OptionDef kOptions[] = {
    {'w', "wav", "FILE", "capture what is played to this WAV file (the same as the WAV operand)"},
    {'s', "subsong", "K", "start at subsong K (default 0, the whole song)"},
    {'l', "loops", "N", "play the song N times (default 1; 0: until stopped)"},
    {0, "start", "TIME", "start TIME into the song (seconds as 90.5, or m:ss as 1:30.5; to 1/50 s)"},
    {'d', "device", "NAME", "where the sound goes (see below; wins over TICKPLAY_OUTPUT)"},
    {0, "mute", "LIST", "silence channels LIST (numbers from 1, comma-separated: 1,3)"},
    {0, "solo", "LIST", "silence every channel but those of LIST"},
    {'q', "quiet", nullptr, "no status line"},
    {'i', "info", nullptr, "print title, channels, positions, subsongs, length and instruments first"},
    {'h', "help", nullptr, "print this text and exit"},
    {'V', "version", nullptr, "print the version and exit"},
};

// What the command line asks for.
struct Settings {
    std::string module;    // empty: the carried song
    bool capture = false;  // a WAV path was given
    std::string wav;       // where the capture goes
    uint32_t subsong = 0;
    uint32_t loops = 1;       // 0: until stopped
    std::string start;        // --start as given; empty: from the start
    uint64_t startBlock = 0;  // the 1/50-second block that --start falls in
    std::string device;       // empty: TICKPLAY_OUTPUT, or auto
    uint32_t muted = 0;       // bit n - 1: channel n is silent
    uint32_t soloed = 0;      // bit n - 1: channel n is heard; 0: no solo asked
    bool quiet = false;
    bool info = false;
};

std::string helpText() {
    std::string text =
        "Usage: tickplay [OPTIONS] [MODULE] [WAV]\n"
        "Plays a module on the sound device (the carried song when no MODULE is named) and,\n"
        "given a WAV path, captures what it plays.\n"
        "\n"
        "  MODULE                a module image file (its first three bytes are \"HVL\")\n"
        "  WAV                   the WAV file to write; a single operand that is not a module is the WAV\n";
    text += cli::optionHelp(kOptions);
    text += "\nDevices: " + audio::outputNames() + " (default auto:";
    for (const audio::OutputChoice& choice : audio::outputChoices())
        if (choice.autoUse == audio::AutoUse::Tried) text += std::string(" ") + choice.name;
    text += ", or a capture at full speed without one)\n";
    for (const audio::OutputChoice& choice : audio::outputChoices())
        text += std::string("  ") + choice.name + std::string(22 - std::string(choice.name).size(), ' ') +
                choice.description + "\n";
    text += "\n";
    text += keyHelp();
    text +=
        "\n"
        "Exit status: 0 when the song ended or was stopped, 1 on a failure, 2 for a bad option;\n"
        "a stop by a signal (Ctrl-C) ends the program by that signal once the capture is finished.\n";
    return text;
}

void printFailure() { io::writeMessage(io::ConsoleStream::Out, {":-(\n"}); }

void printReason(std::string_view what, std::string_view why = {}) {
    if (why.empty())
        io::writeMessage(io::ConsoleStream::Error, {"tickplay: ", what, "\n"});
    else
        io::writeMessage(io::ConsoleStream::Error, {"tickplay: ", what, ": ", why, "\n"});
}

// Reads the command line; a bad option or value ends the program here with status 2.
Settings parseSettings(int argc, char** argv) {
    cli::CommandLine line;
    if (const Error error = cli::parseCommandLine(argc, argv, kOptions, &line))
        cli::usageError(kProgram, error.message);
    Settings s;
    for (const cli::OptionValue& option : line.options) {
        const std::string name = option.def->longName;
        uint64_t n = 0;
        Error error;
        if (name == "help") {
            cli::printAndExit(helpText());
        } else if (name == "version") {
            cli::printAndExit(std::string(kProgram) + " " + TICKPLAY_VERSION + "\n");
        } else if (name == "wav") {
            if (s.capture) cli::usageError(kProgram, "two WAV paths: '" + s.wav + "' and '" + option.value + "'");
            s.capture = true;
            s.wav = option.value;
        } else if (name == "subsong") {
            error = cli::parseDecimal(option, 0, 0xFFFFFFFFu, &n);
            s.subsong = static_cast<uint32_t>(n);
        } else if (name == "loops") {
            error = cli::parseDecimal(option, 0, kMaxLoops, &n);
            s.loops = static_cast<uint32_t>(n);
        } else if (name == "start") {
            uint64_t frames = 0;
            error = cli::parseTime(option, kOutputRate, kMaxStartSeconds, &frames);
            s.start = option.value;
            s.startBlock = frames / kFramesPerBlock;
        } else if (name == "device") {
            if (!audio::isAutoOutput(option.value.c_str()) && audio::findOutput(option.value.c_str()) == nullptr)
                cli::usageError(kProgram, option.name + ": no output named '" + option.value + "' here (" +
                                              audio::outputNames() + ")");
            s.device = option.value.empty() ? audio::kAutoOutputName : option.value;
        } else if (name == "mute") {
            error = cli::parseChannelList(option, kMaxChannels, &s.muted);
        } else if (name == "solo") {
            error = cli::parseChannelList(option, kMaxChannels, &s.soloed);
        } else if (name == "quiet") {
            s.quiet = true;
        } else if (name == "info") {
            s.info = true;
        }
        if (error) cli::usageError(kProgram, error.message);
    }
    // No operand: the carried song. One: a module when it names a file that begins "HVL" (and
    // no WAV was given with -w, which leaves the one operand for the module), else the WAV path.
    // Two: the module, then the WAV.
    const std::vector<std::string>& operands = line.operands;
    if (operands.size() > 2) cli::usageError(kProgram, "unexpected operand '" + operands[2] + "'");
    bool moduleGiven = false;
    if (operands.size() == 2) {
        if (s.capture) cli::usageError(kProgram, "two WAV paths: '" + s.wav + "' and '" + operands[1] + "'");
        moduleGiven = true;
        s.capture = true;
        s.wav = operands[1];
    } else if (operands.size() == 1) {
        moduleGiven = s.capture || looksLikeModule(operands[0]);
        if (!moduleGiven) {
            s.capture = true;
            s.wav = operands[0];
        }
    }
    if (moduleGiven) {
        if (operands[0].empty()) cli::usageError(kProgram, "the MODULE operand is empty");
        s.module = operands[0];
    }
    return s;
}

// Process-wide state of the player.
Song* song = nullptr;                   // from loading to closeOutput
audio::OutputDevice* device = nullptr;  // set once the device is open
OutputRing outputRing;                  // static: zero at start, never allocated

audio::CompletionEvent& completionEvent() {
    static audio::SystemEvent event(kCompletionEventName);
    return event;
}

// Opens the output --device or TICKPLAY_OUTPUT names, in that order of precedence. `auto` tries
// the platform's outputs in their order; when none opens, a capture is still made, at full speed
// (nobody hears it), and says so.
bool openDevice(const Settings& s, bool capturing) {
    const char* env = std::getenv("TICKPLAY_OUTPUT");
    const char* choice = !s.device.empty() ? s.device.c_str() : env;
    if (!audio::isAutoOutput(choice)) {
        const audio::OutputChoice* named = audio::findOutput(choice);
        if (named == nullptr) {
            printFailure();
            printReason("TICKPLAY_OUTPUT names no output of this system (" + audio::outputNames() + ")", choice);
            return false;
        }
        audio::OutputDevice* chosen = named->device();
        const Error error = chosen->open(kOutputFormat, &completionEvent());
        if (!error) {
            device = chosen;
            return true;
        }
        printFailure();
        printReason("no sound device", error.message);
        return false;
    }
    std::string why;
    for (const audio::OutputChoice& tried : audio::outputChoices()) {
        if (tried.autoUse != audio::AutoUse::Tried) continue;
        audio::OutputDevice* candidate = tried.device();
        const Error error = candidate->open(kOutputFormat, &completionEvent());
        if (!error) {
            device = candidate;
            return true;
        }
        if (why.empty()) why = error.message;
    }
    if (capturing) {
        for (const audio::OutputChoice& fallback : audio::outputChoices()) {
            if (fallback.autoUse != audio::AutoUse::CaptureFallback) continue;
            audio::OutputDevice* quiet = fallback.device();
            if (!quiet->open(kOutputFormat, &completionEvent())) {  // no error: it is open
                io::writeMessage(io::ConsoleStream::Error,
                                 {"tickplay: no sound device (", why, "); capturing at full speed without sound\n"});
                device = quiet;
                return true;
            }
        }
    }
    printFailure();
    printReason("no sound device (" + why + ")",
                "play without sound with --device silent, or give a WAV path to capture");
    return false;
}

// The image being played: the carried one (built in, or packed after the executable), or the
// module file's bytes.
CarriedSong carried;
std::vector<uint8_t> moduleImage;

// Loads the song the settings name and starts the subsong asked for.
bool loadTheSong(const Settings& s) {
    if (s.module.empty()) {
        if (const Error error = findCarriedSong(&carried)) {
            printFailure();
            printReason(error.message);
            return false;
        }
        moduleImage.assign(carried.image, carried.image + carried.imageBytes);
    } else if (const Error error = readModuleFile(s.module, &moduleImage)) {
        printFailure();
        printReason(s.module, error.message);
        return false;
    }
    SongPtr loaded;
    if (const Error error = startSong(moduleImage, s.subsong, &loaded)) {
        printFailure();
        printReason(s.module.empty() ? std::string("the ") + carried.name + " is rejected" : s.module, error.message);
        return false;
    }
    song = loaded.release();
    return true;
}

// The song's ends counted while skipping to --start.
SongEndCount skippedEnds(1);

// Skips the song to the block --start falls in; a start at or past the end of what the player
// would play is refused, naming the song's length.
bool skipToStart(const Settings& s) {
    skippedEnds = SongEndCount(s.loops);
    const uint64_t skipped = skipToEnd(song, &skippedEnds, s.startBlock, nullptr);
    if (!skippedEnds.complete()) return true;
    printFailure();
    printReason("--start " + s.start + " is past the end of the song (" + clockText(skipped, ClockDigits::Tenths) +
                ")");
    return false;
}

// Registers the stop handler, builds the tables, loads the song, skips it to --start and opens
// the device.
bool openOutput(const Settings& s) {
    cli::registerConsoleControlHandler();
    if (!loadTheSong(s)) return false;
    if (const Error error = checkNamedChannels(s.muted | s.soloed, song->channelCount))
        cli::usageError(kProgram, error.message);
    if (!s.start.empty() && !skipToStart(s)) return false;
    completionEvent();
    return openDevice(s, s.capture);
}

void closeOutput() {
    freeSong(song);
    if (device != nullptr) device->close();
}

// The banner: the carried song's two lines, or a module's title and file name.
std::string banner(const Settings& s) {
    if (s.module.empty()) return carried.banner;
    return songTitle(*song) + "\n" + s.module + "\n";
}

int finishRun(int status) {
    cli::endByStopSignal();
    return status;
}

int run(int argc, char** argv) {
    applyMixSetting("tickplay");
    const Settings settings = parseSettings(argc, argv);
    const bool capturing = settings.capture;
    if (!openOutput(settings)) {
        closeOutput();
        return EXIT_FAILURE;
    }
    static Capture capture;
    if (capturing) {
        io::writeMessage(io::ConsoleStream::Out, {"Saving to wav '", settings.wav, "'\n"});
        // A write past a file-size limit is a failed write, reported and cleaned up.
        io::failWritesPastTheSizeLimit();
        if (!startCapture(&capture, settings.wav.c_str(), settings.module.empty() ? nullptr : settings.module.c_str(),
                          &cli::abortRequested)) {
            // Stopped while a pipe waited for its reader: a stop like any other, nothing to finish.
            if (capture.stopped) {
                closeOutput();
                return finishRun(EXIT_SUCCESS);
            }
            printFailure();
            printReason(capture.error.message);
            closeOutput();
            return EXIT_FAILURE;
        }
    }
    io::writeMessage(io::ConsoleStream::Out, {banner(settings)});
    setMutedChannels(song,
                     static_cast<uint16_t>(silencedChannels(settings.muted, settings.soloed, song->channelCount)));

    // The song's length and the first visit of each position, from a counting pass, for --info
    // and the status line (whose clock shows the song time, also after a position key).
    const bool statusLine = !settings.quiet && cli::statusTerminal();
    static PositionTimes positionTimes;
    const uint64_t length = settings.info || statusLine
                                ? songLengthBlocks(moduleImage, settings.subsong, settings.loops, &positionTimes)
                                : 0;
    if (settings.info) printSongFacts(*song, length);
    ConsoleSetup consoleSetup;
    consoleSetup.statusLine = statusLine;
    consoleSetup.totalBlocks = length;
    consoleSetup.startBlock = settings.start.empty() ? 0 : skippedEnds.blocks();
    consoleSetup.positionTimes = &positionTimes;
    consoleSetup.device = device;
    PlayerConsole console(consoleSetup, song);

    setUpRing(&outputRing);
    Playback playback = {song,
                         renderBlock,
                         device,
                         &completionEvent(),
                         capturing ? &capture : nullptr,
                         &cli::abortRequested,
                         settings.loops,
                         console.watching() ? &console : nullptr};
    if (!settings.start.empty()) playback.skippedEnds = &skippedEnds;
    console.start();
    StopReason reason = runPlayback(playback, &outputRing);
    haltOutput(playback, reason);
    console.finish(reason);
    // The WAV is assembled while the last blocks play out.
    bool captured = !capturing || finishCapture(&capture);
    reclaimRing(playback, &outputRing, reason);
    closeOutput();
    if (!captured) {
        printFailure();
        printReason(capture.error.message);
        return finishRun(EXIT_FAILURE);
    }
    return finishRun(EXIT_SUCCESS);
}

}  // namespace
}  // namespace tickplay

TICKPLAY_MAIN(tickplay::run)
