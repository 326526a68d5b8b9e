// tickplay: plays modules (the carried song, or the modules, folders and playlists named on the
// command line, one after another) on the sound device and, given a WAV path, captures what it
// plays.
//
//   tickplay [OPTIONS] [MODULE|FOLDER|PLAYLIST ...] [WAV]
//
// Exit status: 0 when the list ended or the user stopped it (the capture finished), 1 on every
// failure (nothing to play, a module refused, no sound device, capture file or WAV file
// failures; a refused module is skipped and the status is 1 once the rest have played), 2 for a
// bad option or value. Each failure prints ":-(" on standard output and one line with the
// reason on standard error. After a stop by SIGINT, SIGQUIT, SIGTERM or SIGHUP the capture is
// finished and the process then ends by that signal, as Unix programs do.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audio/clock.h"
#include "audio/output_device.h"
#include "audio/system_event.h"
#include "cli/config_file.h"
#include "cli/console_control.h"
#include "cli/inputs.h"
#include "cli/mix_setting.h"
#include "cli/module_file.h"
#include "cli/options.h"
#include "cli/run_main.h"
#include "cli/safe_text.h"
#include "cli/song_facts.h"
#include "cli/terminal.h"
#include "engine/mixer/block.h"
#include "engine/mixer/gain.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "io/console.h"
#include "io/file.h"
#include "io/pipe_input.h"
#include "player/carried_song.h"
#include "player/driver.h"
#include "player/play_order.h"
#include "player/player_console.h"
#include "player/song_cells.h"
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
    {'s', "subsong", "K", "start at subsong K (default 0, the whole song); a module without it is skipped"},
    {'l', "loops", "N", "play each module N times (default 1; 0: until stopped)"},
    {0, "start", "TIME", "start the first module TIME into it (seconds as 90.5, or m:ss as 1:30.5; to 1/50 s)"},
    {0, "shuffle", nullptr, "play the list in a random order, each module once"},
    {0, "repeat", nullptr, "play the list again and again until stopped"},
    {'d', "device", "NAME", "where the sound goes (see below; wins over TICKPLAY_OUTPUT)"},
    {0, "mute", "LIST", "silence channels LIST (numbers from 1, comma-separated: 1,3)"},
    {0, "solo", "LIST", "silence every channel but those of LIST"},
    {0, "gain", "DB", "gain after the mix in whole dB, -30 to +12 (default 0: every sample as mixed)"},
    {0, "pattern", nullptr, "show the tracker view above the status line (the t key)"},
    {'q', "quiet", nullptr, "no status line"},
    {'i', "info", nullptr, "print title, channels, positions, subsongs, length and instruments first"},
    {0, "no-config", nullptr, "read no configuration file"},
    {'h', "help", nullptr, "print this text and exit"},
    {'V', "version", nullptr, "print the version and exit"},
};

// Options a configuration file may not hold: they would act on every start of the program.
constexpr const char* kCommandLineOnly[] = {"wav", "no-config", "help", "version"};

#ifdef _WIN32
constexpr const char* kConfigPlace = "%APPDATA%\\tickplay\\tickplay.conf";
#else
constexpr const char* kConfigPlace = "$XDG_CONFIG_HOME/tickplay/tickplay.conf (~/.config/tickplay/tickplay.conf)";
#endif

// What the command line (after the configuration file) asks for.
struct Settings {
    std::vector<std::string> operands;  // modules, folders, playlists, and perhaps the WAV path last
    bool wavOption = false;             // -w gave the WAV path
    std::string wav;                    // the path -w gave
    uint32_t subsong = 0;
    uint32_t loops = 1;            // 0: until stopped
    std::string start;             // --start as given; empty: from the start
    uint64_t startBlock = 0;       // the 1/50-second block that --start falls in
    std::string device;            // from the command line; empty: TICKPLAY_OUTPUT, else the configuration's, else auto
    std::string configuredDevice;  // from the configuration file
    uint32_t muted = 0;            // bit n - 1: channel n is silent
    uint32_t soloed = 0;           // bit n - 1: channel n is heard; 0: no solo asked
    bool quiet = false;
    bool info = false;
    bool shuffle = false;
    bool repeat = false;
    int gainDb = 0;        // kMinGainDb..kMaxGainDb
    bool pattern = false;  // the tracker view from the start
};

std::string helpText() {
    std::string text =
        "Usage: tickplay [OPTIONS] [MODULE|FOLDER|PLAYLIST ...] [WAV]\n"
        "Plays modules on the sound device, one after another (the carried song when none is\n"
        "named) and, given a WAV path, captures what it plays.\n"
        "\n"
        "  MODULE                a module file (its first three bytes are \"HVL\"); - reads one from standard input\n"
        "  FOLDER                the modules in it and its subfolders, in natural order (track2 before track10)\n"
        "  PLAYLIST              a .m3u or .m3u8 file: a path a line, relative to the playlist; # lines left out\n"
        "  WAV                   the WAV file to write, as the last operand: a new path, a WAV file or an empty file\n";
    text += cli::optionHelp(kOptions);
    text += "Long options may be cut to a prefix only one of them has (--sub 1).\n";
    text += std::string("\nConfiguration: long options, one a line (\"device silent\", \"loops=2\"), in\n  ") +
            kConfigPlace + ",\n  read before the command line, whose options win; --no-config leaves it out.\n";
    text += "\nDevices: " + audio::outputNames() + " (default auto:";
    for (const audio::OutputChoice& choice : audio::outputChoices())
        if (choice.autoUse == audio::AutoUse::Tried) text += std::string(" ") + choice.name;
    text += ", or a capture at full speed without one)\n";
    for (const audio::OutputChoice& choice : audio::outputChoices())
        text += std::string("  ") + choice.name + std::string(22 - std::string(choice.name).size(), ' ') +
                choice.description + "\n";
    text += "\n";
    text +=
        "Status line (when standard error is a terminal): song time/length, position (from 1),\n"
        "row (from 0), speed, track, a meter per channel, loop and gain.\n\n";
    text += keyHelp();
    text +=
        "\n"
        "Exit status: 0 when the list ended or was stopped, 1 on a failure (a module refused is\n"
        "skipped, and the status is 1 once the rest have played), 2 for a bad option; a stop by a\n"
        "signal (Ctrl-C) ends the program by that signal once the capture is finished.\n";
    return text;
}

void printFailure() { io::writeMessage(io::ConsoleStream::Out, {":-(\n"}); }

// A reason on standard error. Paths and texts from files in it are shown safely.
void printReason(std::string_view what, std::string_view why = {}) {
    if (why.empty())
        io::writeMessage(io::ConsoleStream::Error, {"tickplay: ", cli::safeText(what), "\n"});
    else
        io::writeMessage(io::ConsoleStream::Error, {"tickplay: ", cli::safeText(what), ": ", cli::safeText(why), "\n"});
}

void printWarning(std::string_view what) {
    io::writeMessage(io::ConsoleStream::Error, {"tickplay: warning: ", cli::safeText(what), "\n"});
}

// Applies the options of one source (the configuration file, then the command line) in order;
// later ones win. A bad value ends the program here with status 2.
void applyOptions(const std::vector<cli::OptionValue>& options, bool configured, Settings* s) {
    for (const cli::OptionValue& option : options) {
        const std::string name = option.def->longName;
        uint64_t n = 0;
        Error error;
        if (name == "wav") {
            if (s->wavOption) cli::usageError(kProgram, "two WAV paths: '" + s->wav + "' and '" + option.value + "'");
            s->wavOption = true;
            s->wav = option.value;
        } else if (name == "subsong") {
            // The range is each song's own: a number the song lacks is refused with the song's range.
            if (cli::parseDecimal(option, 0, 0xFFFFFFFFu, &n))
                error.message = option.name + ": '" + option.value +
                                "' is not a whole number (a subsong: 0 is the whole song; tickplay -i MODULE "
                                "lists the others)";
            s->subsong = static_cast<uint32_t>(n);
        } else if (name == "loops") {
            error = cli::parseDecimal(option, 0, kMaxLoops, &n);
            s->loops = static_cast<uint32_t>(n);
        } else if (name == "start") {
            uint64_t frames = 0;
            error = cli::parseTime(option, kOutputRate, kMaxStartSeconds, &frames);
            s->start = option.value;
            s->startBlock = frames / kFramesPerBlock;
        } else if (name == "device") {
            if (!audio::isAutoOutput(option.value.c_str()) && audio::findOutput(option.value.c_str()) == nullptr)
                cli::usageError(kProgram, option.name + ": no output named '" + option.value + "' here (" +
                                              audio::outputNames() + ")");
            (configured ? s->configuredDevice : s->device) =
                option.value.empty() ? audio::kAutoOutputName : option.value;
        } else if (name == "mute") {
            error = cli::parseChannelList(option, kMaxChannels, &s->muted);
        } else if (name == "solo") {
            error = cli::parseChannelList(option, kMaxChannels, &s->soloed);
        } else if (name == "quiet") {
            s->quiet = true;
        } else if (name == "info") {
            s->info = true;
        } else if (name == "shuffle") {
            s->shuffle = true;
        } else if (name == "repeat") {
            s->repeat = true;
        } else if (name == "gain") {
            error = cli::parseGain(option, kMinGainDb, kMaxGainDb, &s->gainDb);
        } else if (name == "pattern") {
            s->pattern = true;
        }
        if (error) cli::usageError(kProgram, error.message);
    }
}

bool given(const cli::CommandLine& line, const char* longName) {
    for (const cli::OptionValue& option : line.options)
        if (std::string_view(option.def->longName) == longName) return true;
    return false;
}

// Reads the configuration file and the command line; --help and --version act at once (a
// broken configuration does not keep them from it), and a bad option or value ends the program
// here with status 2.
Settings parseSettings(int argc, char** argv) {
    cli::CommandLine line;
    if (const Error error = cli::parseCommandLine(argc, argv, kOptions, &line))
        cli::usageError(kProgram, error.message);
    for (const cli::OptionValue& option : line.options) {
        const std::string_view name = option.def->longName;
        if (name == "help") cli::printAndExit(helpText());
        if (name == "version") cli::printAndExit(std::string(kProgram) + " " + TICKPLAY_VERSION + "\n");
    }
    Settings s;
    if (!given(line, "no-config")) {
        cli::CommandLine configured;
        const std::string path = cli::configFilePath(kProgram);
        if (!path.empty()) {
            if (const Error error = cli::readConfigFile(path, kOptions, kCommandLineOnly, &configured))
                cli::usageError(kProgram, error.message);
        }
        applyOptions(configured.options, true, &s);
        // A channel list on the command line replaces the file's, as every other value does.
        if (given(line, "mute")) s.muted = 0;
        if (given(line, "solo")) s.soloed = 0;
    }
    applyOptions(line.options, false, &s);
    const std::string overlap = mutedAndSoloed(s.muted, s.soloed);
    if (!overlap.empty()) printWarning(overlap);
    s.operands = line.operands;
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

// Opens the output --device, TICKPLAY_OUTPUT or the configuration file names, in that order of
// precedence (the environment is set for a session, the file for every one). `auto` tries
// the platform's outputs in their order; when none opens, a capture is still made, at full speed
// (nobody hears it), and says so.
bool openDevice(const Settings& s, bool capturing) {
    const char* env = std::getenv("TICKPLAY_OUTPUT");
    const char* choice = !s.device.empty()                  ? s.device.c_str()
                         : env != nullptr && env[0] != '\0' ? env
                                                            : s.configuredDevice.c_str();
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
// module's bytes.
CarriedSong carried;
std::vector<uint8_t> moduleImage;

// One entry of the list: a module the inputs named, or (when none is named) the carried song.
using Track = const cli::InputTrack*;  // null: the carried song

// The list and where it stands. `song` holds the track `current` once it is loaded.
struct TrackList {
    std::vector<Track> tracks;
    std::vector<bool> refused;  // reported once, then left out of every later pass
    PlayOrder order;
    size_t current = 0;
    uint32_t subsong = 0;     // the subsong `current` plays: --subsong, or the one a key chose
    bool anyRefused = false;  // the exit status is then 1
};

// How messages name a track.
std::string trackName(Track track) { return track == nullptr ? std::string("the ") + carried.name : track->shown; }

// Reads the track's image and starts `subsong` into `song`; a refused track is reported (":-("
// and the reason) and false returned.
bool loadTrack(Track track, uint32_t subsong) {
    if (track == nullptr) {
        if (const Error error = findCarriedSong(&carried)) {
            printFailure();
            printReason(error.message);
            return false;
        }
        moduleImage.assign(carried.image, carried.image + carried.imageBytes);
    } else if (track->path.empty()) {
        moduleImage = track->image;
    } else if (const Error error = readModuleFile(track->path, &moduleImage, &cli::abortRequested)) {
        if (cli::abortRequested.load()) return false;  // stopped while a FIFO waited for its writer
        printFailure();
        printReason(track->shown, error.message);
        return false;
    }
    SongPtr loaded;
    if (const Error error = startSong(moduleImage, subsong, &loaded)) {
        printFailure();
        printReason(track == nullptr ? trackName(track) + " is rejected" : trackName(track), error.message);
        return false;
    }
    song = loaded.release();
    return true;
}

// Loads the next track of the order that the loader takes, reporting each one refused; false
// when the list is done. The first track's channels decide whether --mute and --solo name
// channels that exist (a usage error, before anything is created); a later track that lacks
// them is refused.
bool loadNextTrack(TrackList* list, const Settings& s, bool first) {
    size_t next = 0;
    while (list->order.next(&next)) {
        if (list->refused[next]) continue;
        bool loaded = loadTrack(list->tracks[next], s.subsong);
        if (loaded) {
            const Error error = checkNamedChannels(s.muted | s.soloed, song->channelCount);
            if (error && first) cli::usageError(kProgram, error.message);
            if (error) {
                printFailure();
                printReason(trackName(list->tracks[next]), error.message);
                freeSong(song);
                song = nullptr;
                loaded = false;
            }
        }
        if (loaded) {
            list->current = next;
            list->subsong = s.subsong;
            return true;
        }
        list->refused[next] = true;
        list->anyRefused = true;
    }
    return false;
}

// The song's ends counted while skipping to --start, and whether the track in hand was skipped:
// only the first track played starts at --start.
SongEndCount skippedEnds(1);
bool skippedToStart = false;

// Skips the song to the block --start falls in; a start at or past the end of what the player
// would play is refused, naming the song's length.
bool skipToStart(const Settings& s) {
    skippedEnds = SongEndCount(s.loops);
    const uint64_t skipped = skipToEnd(song, &skippedEnds, s.startBlock, nullptr);
    if (!skippedEnds.complete()) {
        skippedToStart = true;
        return true;
    }
    printFailure();
    printReason("--start " + s.start + " is past the end of the song (" + clockText(skipped, ClockDigits::Tenths) +
                ")");
    return false;
}

void closeOutput() {
    freeSong(song);
    song = nullptr;
    if (device != nullptr) device->close();
}

// The banner: the carried song's two lines, or a module's title and file name.
std::string banner(Track track) {
    if (track == nullptr) return cli::safeLines(carried.banner);
    return songTitle(*song) + "\n" + cli::safeText(track->shown) + "\n";
}

int finishRun(int status) {
    cli::endByStopSignal();
    return status;
}

// The device that plays at full speed (a capture without sound): a song played until stopped
// would fill the WAV's 4 GiB in seconds there.
bool playsAtFullSpeed(const audio::OutputDevice* chosen) {
    for (const audio::OutputChoice& choice : audio::outputChoices())
        if (choice.autoUse == audio::AutoUse::CaptureFallback && choice.device() == chosen) return true;
    return false;
}

// The WAV path, when a capture is asked for (by -w or by the last operand, not both).
bool wavPath(const Settings& s, const cli::Inputs& inputs, std::string* wav) {
    if (s.wavOption && inputs.outputGiven)
        cli::usageError(kProgram, "two WAV paths: '" + s.wav + "' and '" + inputs.output + "'");
    if (!s.wavOption && !inputs.outputGiven) return false;
    *wav = s.wavOption ? s.wav : inputs.output;
    return true;
}

// What the keys set that holds from track to track: the gain and the loop, the tracker view
// and the digit keys' channels.
PlaybackControl control;

// The seek keys: the song goes to a block of its song time from the next block rendered, as
// --start takes it there: the subsong started afresh, exactly as loaded (restartSong), and
// skipped through without mixing, its ends counted for the loop. A block at or past the song's
// end, when the counting pass knows it, is refused with the song as it was.
class TrackSeeker final : public SongSeeker {
public:
    TrackSeeker(uint32_t subsong, uint32_t loops, uint64_t lengthBlocks)
        : subsong_(subsong), loops_(loops), lengthBlocks_(lengthBlocks) {}

    bool seekToBlock(uint64_t block) override {
        if (lengthBlocks_ != 0 && block >= lengthBlocks_) return false;
        restartSong(song);
        startSubsong(song, subsong_);
        SongEndCount ends(loops_);
        skipToEnd(song, &ends, block, nullptr);
        control.seekEnds = ends;
        control.seeked = true;
        return true;
    }

private:
    uint32_t subsong_;       // the subsong playing
    uint32_t loops_;         // --loops
    uint64_t lengthBlocks_;  // the blocks the song plays; 0: not known
};
ScreenChoices screenChoices;

// How a track is started: from the list's next place, or by a key from another subsong (the
// same song, so no banner again and the mutes as they were).
struct TrackStart {
    bool sameSong = false;
    uint16_t muted = 0;  // with sameSong: the channels muted when the key came
};

// Plays the track loaded in `song` to its end, a stop or a key for another track; the ring is
// not yet reclaimed. *request says what such a key asked for.
StopReason playTrack(const Settings& s, TrackList* list, const TrackStart& how, Capture* capture, Playback* playback,
                     TrackRequest* request) {
    Track track = list->tracks[list->current];
    if (!how.sameSong) io::writeMessage(io::ConsoleStream::Out, {banner(track)});
    setMutedChannels(song, how.sameSong
                               ? how.muted
                               : static_cast<uint16_t>(silencedChannels(s.muted, s.soloed, song->channelCount)));

    // The song's length and the first visit of each position, from a counting pass, for --info,
    // the status line and the final line (whose clock shows the song time, also after a position key).
    const bool statusLine = !s.quiet && cli::statusTerminal();
    const bool finalLineOnly = !s.quiet && !statusLine && cli::errorTerminal();
    static PositionTimes positionTimes;
    const uint64_t length = s.info || statusLine || finalLineOnly
                                ? songLengthBlocks(moduleImage, list->subsong, s.loops, &positionTimes)
                                : 0;
    if (s.info && !how.sameSong) printSongFacts(*song, length);
    const SongCells cells(song);
    ConsoleSetup consoleSetup;
    consoleSetup.statusLine = statusLine;
    consoleSetup.finalLineOnly = finalLineOnly;
    consoleSetup.totalBlocks = length;
    consoleSetup.startBlock = skippedToStart ? skippedEnds.blocks() : 0;
    consoleSetup.positionTimes = &positionTimes;
    consoleSetup.device = device;
    consoleSetup.track = list->order.place();
    consoleSetup.trackCount = list->tracks.size();
    consoleSetup.listRepeats = s.repeat;
    consoleSetup.subsong = list->subsong;
    consoleSetup.control = &control;
    consoleSetup.loopAllowed = capture == nullptr || !playsAtFullSpeed(device);
    consoleSetup.choices = &screenChoices;
    consoleSetup.cells = &cells;
    TrackSeeker seeker(list->subsong, s.loops, length);
    consoleSetup.seeker = &seeker;
    PlayerConsole console(consoleSetup, song);

    setUpRing(&outputRing);
    control.leaveTrack = false;
    *playback = {song,    renderBlock,          device,  &completionEvent(),
                 capture, &cli::abortRequested, s.loops, console.watching() ? &console : nullptr,
                 &control};
    if (skippedToStart) playback->skippedEnds = &skippedEnds;
    skippedToStart = false;
    console.start();
    const StopReason reason = runPlayback(*playback, &outputRing);
    haltOutput(*playback, reason);
    console.finish(reason);
    playback->watcher = nullptr;  // the console ends here; the play-out needs none
    *request = console.request();
    return reason;
}

// Loads the track a key asked for: the same one from another subsong, or the one before or
// after it in the order. False when there is none left to play (the list is done).
bool loadRequestedTrack(TrackList* list, const Settings& s, const TrackRequest& request, TrackStart* how) {
    *how = TrackStart{};
    if (request.move == TrackRequest::Move::Subsong) {
        if (loadTrack(list->tracks[list->current], request.subsong)) {
            list->subsong = request.subsong;
            *how = {true, request.muted};
            return true;
        }
        list->refused[list->current] = true;  // its file changed or went away meanwhile
        list->anyRefused = true;
        return loadNextTrack(list, s, false);
    }
    if (request.move == TrackRequest::Move::Previous) {
        // Back over the tracks refused earlier; failing that, on from the place reached.
        size_t back = 0;
        while (list->order.previous(&back)) {
            if (list->refused[back]) continue;
            if (loadTrack(list->tracks[back], s.subsong)) {
                list->current = back;
                list->subsong = s.subsong;
                return true;
            }
            list->refused[back] = true;
            list->anyRefused = true;
        }
    }
    return loadNextTrack(list, s, false);
}

// The list the inputs name (or the carried song when they name none), in the order asked for,
// after telling what classifying found. False, told, when the inputs name no module at all.
bool makeList(const Settings& settings, const cli::Inputs& inputs, TrackList* list) {
    for (const cli::InputNote& note : inputs.notes) {
        if (note.refused) {
            printFailure();
            printReason(note.text);
            list->anyRefused = true;
        } else {
            printWarning(note.text);
        }
    }
    const bool namedInputs = settings.operands.size() > (inputs.outputGiven ? 1u : 0u);
    if (namedInputs && inputs.tracks.empty()) {
        if (!list->anyRefused) {
            printFailure();
            printReason("no module to play among the operands");
        }
        return false;
    }
    if (namedInputs) {
        for (const cli::InputTrack& track : inputs.tracks) list->tracks.push_back(&track);
    } else {
        list->tracks.push_back(nullptr);
    }
    list->refused.assign(list->tracks.size(), false);
    const uint64_t seed = std::random_device()() ^ audio::monotonicNanoseconds();
    list->order = PlayOrder(list->tracks.size(), settings.shuffle, settings.repeat, seed);
    return true;
}

// Opens the capture, saying so; false, told, when it cannot be (nothing is created then), or
// when a stop ended the wait for a pipe's reader (capture->stopped).
bool beginCapture(const std::string& wav, Track first, Capture* capture) {
    io::writeMessage(io::ConsoleStream::Out, {"Saving to wav '", cli::safeText(wav), "'\n"});
    // A write past a file-size limit is a failed write, reported and cleaned up.
    io::failWritesPastTheSizeLimit();
    // A pipe on standard input has no reader but this program: the capture would fill it and wait for ever.
    if (io::isPipe(wav.c_str()) && io::sameFile(io::fileIdOf(wav.c_str()), io::fileIdOfStandardInput())) {
        printFailure();
        printReason("the WAV path '" + wav +
                    "' is the pipe on standard input: the capture would be written into the program's own input");
        return false;
    }
    const char* modulePath = first != nullptr && !first->path.empty() ? first->path.c_str() : nullptr;
    if (startCapture(capture, wav.c_str(), modulePath, &cli::abortRequested)) return true;
    if (!capture->stopped) {
        printFailure();
        printReason(capture->error.message);
    }
    return false;
}

int run(int argc, char** argv) {
    applyMixSetting("tickplay");
    const Settings settings = parseSettings(argc, argv);
    // From here on a stop request raises the flag: it ends a wait on a pipe named as a module too.
    cli::registerConsoleControlHandler();

    cli::Inputs inputs;
    cli::InputRules rules;
    rules.lastMayBeOutput = true;
    rules.stop = &cli::abortRequested;
    if (const Error error = cli::classifyInputs(settings.operands, rules, &inputs)) {
        printFailure();
        printReason(error.message);
        return finishRun(EXIT_FAILURE);
    }
    if (inputs.stopped) return finishRun(EXIT_SUCCESS);
    std::string wav;
    const bool capturing = wavPath(settings, inputs, &wav);
    // A WAV on standard output carries nothing but itself: every message goes to standard error.
    if (capturing) keepMessagesOutOfTheWav(wav.c_str());

    TrackList list{{}, {}, PlayOrder(0, false, false, 0)};
    if (!makeList(settings, inputs, &list)) return finishRun(EXIT_FAILURE);

    if (!loadNextTrack(&list, settings, true) || (!settings.start.empty() && !skipToStart(settings))) {
        closeOutput();
        return finishRun(EXIT_FAILURE);
    }
    completionEvent();
    if (!openDevice(settings, capturing)) {
        closeOutput();
        return finishRun(EXIT_FAILURE);
    }
    if (capturing && playsAtFullSpeed(device) && (settings.loops == 0 || settings.repeat)) {
        closeOutput();
        cli::usageError(kProgram, std::string(settings.repeat ? "--repeat" : "--loops 0") +
                                      " plays until stopped, and a capture at full speed cannot stop: it would write "
                                      "some 800 MB a second up to the WAV limit of 4 GiB (give --loops N and no "
                                      "--repeat, or capture in real time with --device silent)");
    }
    static Capture capture;
    if (capturing && !beginCapture(wav, list.tracks[list.current], &capture)) {
        closeOutput();
        // Stopped while a pipe waited for its reader: a stop like any other, nothing to finish.
        return finishRun(capture.stopped ? EXIT_SUCCESS : EXIT_FAILURE);
    }

    // Each track plays out while the next one is loaded; the WAV is assembled while the last
    // blocks of the last one play out.
    Playback playback{};
    StopReason reason = StopReason::SongEnded;
    control.gainDb = settings.gainDb;
    control.looping = settings.loops == 0;
    screenChoices.trackerView = settings.pattern;
    TrackStart how;
    for (;;) {
        TrackRequest request;
        reason = playTrack(settings, &list, how, capturing ? &capture : nullptr, &playback, &request);
        list.order.played();
        freeSong(song);
        song = nullptr;
        // A stop asked for while the track played out ends the list as well.
        if (cli::abortRequested.load()) break;
        if (reason == StopReason::TrackKey) {
            if (!loadRequestedTrack(&list, settings, request, &how)) break;
        } else if (reason != StopReason::SongEnded || !loadNextTrack(&list, settings, false)) {
            break;
        } else {
            how = TrackStart{};
        }
        reclaimRing(playback, &outputRing, reason);
    }
    cli::stopKeyInput();  // the keys were read from the first track to the last
    const bool captured = !capturing || finishCapture(&capture);
    reclaimRing(playback, &outputRing, reason);
    closeOutput();
    if (!captured) {
        printFailure();
        printReason(capture.error.message);
        return finishRun(EXIT_FAILURE);
    }
    return finishRun(list.anyRefused ? EXIT_FAILURE : EXIT_SUCCESS);
}

}  // namespace
}  // namespace tickplay

TICKPLAY_MAIN(tickplay::run)
