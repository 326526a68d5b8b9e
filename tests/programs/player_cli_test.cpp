// tickplay's command line end to end: one table of command lines (each operand form, each
// option, bad values, `--`, a path that begins with '-'), and the captures that options must
// make equal to tickplay-render's. Every run is bounded in time.

#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/song_image.h"
#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/replay/song_end.h"
#include "engine/waves/wave_bank.h"
#include "io/wav_header.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

constexpr double kRunSeconds = 60;
const std::string kProgram = TICKPLAY_BINARY_DIR "/tickplay";
const std::string kRender = TICKPLAY_BINARY_DIR "/tickplay-render";
const std::string kBannerLine = std::string(kSongBanner).substr(0, std::string(kSongBanner).find('\n'));

// Four channels, two positions, two subsongs (starting at positions 1 and 0): each channel plays
// its own note, so muting one changes the sound, and a subsong or a second loop changes the blocks.
// Another first note makes another module of the same shape (for lists whose tracks differ).
image::ModuleDesc moduleDesc(const std::string& title = "cli test", uint8_t firstNote = 25, bool withSubsongs = true) {
    image::ModuleDesc desc;
    desc.title = title;
    desc.channels = 4;
    desc.speedMultiplier = 2;
    desc.trackLength = 8;
    desc.tracks = {{}, {image::Row{firstNote, 1}}, {image::Row{37, 2}}, {image::Row{30, 1}}, {image::Row{42, 2}}};
    desc.positions = {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{2, 0}, {1, 0}, {4, 0}, {3, 0}}};
    if (withSubsongs) desc.subsongs = {1, 0};
    image::InstrumentDesc saw;
    saw.name = "saw";
    saw.script = {image::ScriptLine{0, false, 2}};
    image::InstrumentDesc square;
    square.name = "square";
    square.squareLow = 8;
    square.squareHigh = 60;
    square.squareSpeed = 1;
    square.script = {image::ScriptLine{0, false, 3, 4, 0x01}};
    desc.instruments = {saw, square};
    return desc;
}

std::string moduleImage(const std::string& title = "cli test", uint8_t firstNote = 25, bool withSubsongs = true) {
    const std::vector<uint8_t> bytes = image::writeImage(moduleDesc(title, firstNote, withSubsongs));
    return std::string(bytes.begin(), bytes.end());
}

test::ProcessOptions tickplay(const test::TempDir& dir, std::vector<std::string> args,
                              std::vector<std::pair<std::string, std::string>> environment = {
                                  {"TICKPLAY_OUTPUT", "fast"}}) {
    test::ProcessOptions options;
    options.args = {kProgram};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = dir.path();
    options.environment = std::move(environment);
    return options;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string fileBytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(test::readWholeFile(path, &bytes)) << path;
    return bytes;
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string outLine;                  // the first line of standard output
    std::string errLine;                  // the first line of standard error begins with this
    std::vector<std::string> filesAfter;  // besides tune.hvl, which is always there and unchanged
    std::vector<std::pair<std::string, std::string>> environment = {{"TICKPLAY_OUTPUT", "fast"}};
};

const std::string kVersionLine = "tickplay " TICKPLAY_VERSION;
const std::string kUsageLine = "Usage: tickplay [OPTIONS] [MODULE|FOLDER|PLAYLIST ...] [WAV]";

std::vector<CommandCase> commandCases() {
    return {
        {"NoOperandPlaysTheCarriedSong", {}, 0, kBannerLine, "", {}},
        {"OneOperandNotAModuleIsTheWav", {"out.wav"}, 0, "Saving to wav 'out.wav'", "", {"out.wav"}},
        {"OneOperandThatIsAModuleIsPlayed", {"tune.hvl"}, 0, "cli test", "", {}},
        {"ModuleThenWav", {"tune.hvl", "out.wav"}, 0, "Saving to wav 'out.wav'", "", {"out.wav"}},
        {"WavOptionLeavesTheOperandToTheModule",
         {"-w", "out.wav", "tune.hvl"},
         0,
         "Saving to wav 'out.wav'",
         "",
         {"out.wav"}},
        {"WavOptionWithEquals", {"--wav=out.wav"}, 0, "Saving to wav 'out.wav'", "", {"out.wav"}},
        {"OptionsAfterOperands", {"tune.hvl", "out.wav", "-q"}, 0, "Saving to wav 'out.wav'", "", {"out.wav"}},
        {"DashDashBeforeAPathWithADash", {"--", "-dash.wav"}, 0, "Saving to wav '-dash.wav'", "", {"-dash.wav"}},
        {"PathWithADashIsAnOptionWithoutDashDash", {"-dash.wav"}, 2, "", "tickplay: -d: no output named 'ash.wav'", {}},
        {"Help", {"--help"}, 0, kUsageLine, "", {}},
        {"HelpShort", {"-h", "out.wav"}, 0, kUsageLine, "", {}},
        {"Version", {"--version"}, 0, kVersionLine, "", {}},
        {"VersionShort", {"-V"}, 0, kVersionLine, "", {}},
        {"InfoAndQuietClustered", {"-qi", "tune.hvl"}, 0, "cli test", "", {}},
        {"SubsongAndLoops",
         {"-s", "1", "--loops=2", "tune.hvl", "out.wav"},
         0,
         "Saving to wav 'out.wav'",
         "",
         {"out.wav"}},
        {"DeviceNameInAnyCase", {"-d", "FAST"}, 0, kBannerLine, "", {}},
        {"DeviceWinsOverTheEnvironment",
         {"--device", "fast"},
         0,
         kBannerLine,
         "",
         {},
         {{"TICKPLAY_OUTPUT", "speakers"}}},
        {"UnknownEnvironmentOutput",
         {},
         1,
         ":-(",
         "tickplay: TICKPLAY_OUTPUT names no output",
         {},
         {{"TICKPLAY_OUTPUT", "speakers"}}},
        {"MuteAndSolo", {"--mute", "1,3", "--solo=2", "tune.hvl"}, 0, "cli test", "", {}},
        {"UnknownDevice",
         {"--device", "speakers", "out.wav"},
         2,
         "",
         "tickplay: --device: no output named 'speakers'",
         {}},
        // A device is named in full: neither more letters nor fewer pick one.
        {"DeviceNameWithMoreLetters", {"-d", "fastest"}, 2, "", "tickplay: -d: no output named 'fastest'", {}},
        {"DeviceNameCutShort", {"-d", "fas"}, 2, "", "tickplay: -d: no output named 'fas'", {}},
        // A value with a line break (or a terminal sequence) in it stays on the message's one line.
        {"ValueWithALineBreak",
         {"--loops", "1\n2", "out.wav"},
         2,
         "",
         "tickplay: --loops: '1\\n2' is not a whole number from 0 to 1000000",
         {}},
        {"ValueWithAnEscape", {"-d", "\x1b[2J"}, 2, "", "tickplay: -d: no output named '\\x1b[2J'", {}},
        {"ChannelWithLeadingZeros", {"--mute", "0001,00004", "tune.hvl"}, 0, "cli test", "", {}},
        {"UnknownLongOption", {"--bogus", "out.wav"}, 2, "", "tickplay: unknown option '--bogus'", {}},
        {"UniquePrefixOfALongOption",
         {"--sub", "1", "--lo=2", "tune.hvl", "out.wav"},
         0,
         "Saving to wav 'out.wav'",
         "",
         {"out.wav"}},
        {"AmbiguousPrefix",
         {"--s", "1", "out.wav"},
         2,
         "",
         "tickplay: option '--s' is ambiguous; possibilities: '--subsong' '--start' '--shuffle' '--solo'",
         {}},
        {"SubsongThatIsNoNumber",
         {"-s", "x", "tune.hvl"},
         2,
         "",
         "tickplay: -s: 'x' is not a whole number (a subsong: 0 is the whole song; tickplay -i MODULE lists the "
         "others)",
         {}},
        {"SoloAndMuteOfOneChannelWarned",
         {"--solo", "1,2", "--mute=2", "tune.hvl"},
         0,
         "cli test",
         "tickplay: warning: channel 2 is both muted and soloed: --mute wins, it stays silent",
         {}},
        // Played until stopped, a capture at full speed would write some 800 MB a second.
        {"LoopsZeroCapturedAtFullSpeed",
         {"-l", "0", "out.wav"},
         2,
         "",
         "tickplay: --loops 0 plays until stopped, and a capture at full speed cannot stop",
         {}},
        {"RepeatCapturedAtFullSpeed",
         {"--repeat", "tune.hvl", "out.wav"},
         2,
         "",
         "tickplay: --repeat plays until stopped, and a capture at full speed cannot stop",
         {}},

        {"UnknownShortOption", {"-x", "out.wav"}, 2, "", "tickplay: unknown option '-x'", {}},
        {"MissingValue", {"out.wav", "--loops"}, 2, "", "tickplay: option '--loops' needs a value (N)", {}},
        {"ValueForAFlag", {"--quiet=yes"}, 2, "", "tickplay: option '--quiet' takes no value", {}},
        {"LoopsPastTheLimit",
         {"--loops", "1000001", "out.wav"},
         2,
         "",
         "tickplay: --loops: '1000001' is not a whole number from 0 to 1000000",
         {}},
        {"HexadecimalSubsong", {"-s", "0x1", "out.wav"}, 2, "", "tickplay: -s: '0x1' is not a whole number", {}},
        {"MuteChannelZero", {"--mute", "0", "out.wav"}, 2, "", "tickplay: --mute: '0' is not a list of channel", {}},
        {"SoloChannelTheSongLacks", {"--solo", "5", "tune.hvl", "out.wav"}, 2, "", "tickplay: channel 5", {}},
        // Only the last operand may be the WAV path: one before it that is missing is a module mistyped.
        {"MissingOperandBeforeTheLast",
         {"tune.hvl", "out.wav", "more.wav"},
         1,
         ":-(",
         "tickplay: out.wav: no such module",
         {}},
        {"SameModuleTwiceIsPlayedTwice", {"tune.hvl", "tune.hvl"}, 0, "cli test", "", {}},
        {"TwoWavPaths", {"-w", "a.wav", "tune.hvl", "b.wav"}, 2, "", "tickplay: two WAV paths", {}},
        {"NoSuchSubsong",
         {"--subsong", "5", "tune.hvl", "out.wav"},
         1,
         ":-(",
         "tickplay: tune.hvl: no subsong 5 (the song has subsongs 0 to 2)",
         {}},
        {"ModuleThatIsMissing",
         {"-w", "out.wav", "missing.hvl"},
         1,
         ":-(",
         "tickplay: missing.hvl: no such module",
         {}},
        {"TypoedModuleIsNoWav", {"tnue.hvl"}, 1, ":-(", "tickplay: tnue.hvl: no such module", {}},
        {"RejectedModule", {"bad.hvl"}, 1, ":-(", "tickplay: bad.hvl: truncated", {"bad.hvl"}},
        {"WavPathIsTheModule",
         {"-w", "tune.hvl", "tune.hvl"},
         1,
         "Saving to wav 'tune.hvl'",
         "tickplay: the WAV path 'tune.hvl' names the module being played",
         {}},
    };
}

class TickplayCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TickplayCommandLine, ExitStatusFirstLinesAndFiles) {
    const CommandCase& c = GetParam();
    test::TempDir dir;
    const std::string module = moduleImage();
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), module));
    std::vector<std::string> expectedFiles = c.filesAfter;
    if (std::find(c.args.begin(), c.args.end(), "bad.hvl") != c.args.end()) {
        ASSERT_TRUE(test::writeWholeFile(dir.file("bad.hvl"), module.substr(0, 40)));
    }
    expectedFiles.push_back("tune.hvl");
    std::sort(expectedFiles.begin(), expectedFiles.end());

    test::ProcessResult run = test::runProcess(tickplay(dir, c.args, c.environment), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(firstLine(run.out), c.outLine) << run.out;
    if (c.errLine.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(firstLine(run.err).rfind(c.errLine, 0), 0u) << run.err;
    }
    if (c.exitCode == 2) {
        EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "Try 'tickplay --help' for more information.\n");
    }
    // More than the first lines: nothing on standard output where nothing is due, the failure
    // line last, one line of reason, and every WAV made a whole one.
    if (c.outLine.empty()) {
        EXPECT_EQ(run.out, "");
    }
    if (c.exitCode == 1) {
        EXPECT_EQ(run.out.substr(run.out.size() < 4 ? 0 : run.out.size() - 4), ":-(\n") << run.out;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    for (const std::string& name : c.filesAfter) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".wav") != 0) continue;
        const test::WavFile wav = test::readWav(dir.file(name));
        EXPECT_TRUE(wav.valid) << name << ": " << wav.problem;
        EXPECT_GE(wav.samples.size(), 8u * kBlockBytes) << name;
    }
    EXPECT_EQ(filesIn(dir), expectedFiles);
    EXPECT_EQ(fileBytes(dir.file("tune.hvl")), module) << "the module was changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, TickplayCommandLine, ::testing::ValuesIn(commandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& each) { return each.param.name; });

// A module named on the command line: its title and file name in place of the carried song's
// banner, and with --info its facts before playing.
TEST(TickplayModule, BannerIsTheTitleAndFileNameAndInfoListsTheSong) {
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), moduleImage()));
    test::ProcessResult run = test::runProcess(tickplay(dir, {"--info", "tune.hvl"}), kRunSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "cli test\n"
              "tune.hvl\n"
              "title: cli test\n"
              "channels: 4, positions: 2, subsongs: 0 to 2, length: 0:00\n"
              "instruments: 2\n"
              "  1 saw\n"
              "  2 square\n");
}

// --mute and --solo against what the engine itself renders of the same song written without
// those channels' notes (each channel plays its own, so silencing one is leaving it empty):
// the player's capture and tickplay-render's output, both.
struct SilencedCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t silent;  // bit n - 1: channel n's tracks are empty in the expected song
};

const SilencedCase kSilencedCases[] = {
    {"MuteTwo", {"--mute", "1,3"}, 0b0101},
    {"SoloOne", {"--solo", "2"}, 0b1101},
    {"SoloTwo", {"--solo", "2,4"}, 0b0101},
    {"SoloTwoWrittenApart", {"--solo", "4", "--solo", "2"}, 0b0101},
    {"MuteAndSolo", {"--mute", "2", "--solo", "2,3"}, 0b1011},
    {"MuteAll", {"--mute", "1,2,3,4"}, 0b1111},
};

// The cli test song with the silent channels' tracks empty, as the player captures it.
std::string expectedSilencedCapture(uint32_t silent) {
    image::ModuleDesc desc = moduleDesc();
    for (auto& position : desc.positions)
        for (size_t ch = 0; ch < position.size(); ++ch)
            if ((silent >> ch & 1) != 0) position[ch] = {0, 0};
    const std::vector<uint8_t> image = image::writeImage(desc);
    buildWaveBank();
    SongPtr song(loadSong(image, kOutputRate));
    if (!song) return {};
    std::string pcm;
    uint8_t block[kBlockBytes];
    SongEndCount ends(1);
    do {
        renderBlock(song.get(), block);
        pcm.append(reinterpret_cast<const char*>(block), sizeof block);
    } while (!ends.afterBlock(song.get()));
    uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, static_cast<uint32_t>(pcm.size()));
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + pcm;
}

class SilencedChannels : public ::testing::TestWithParam<SilencedCase> {};

TEST_P(SilencedChannels, SoundAsTheSongWithoutThem) {
    const SilencedCase& c = GetParam();
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), moduleImage()));
    const std::string expected = expectedSilencedCapture(c.silent);
    ASSERT_GT(expected.size(), 44u + 8u * kBlockBytes);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"tune.hvl", "played.wav"});
    test::ProcessResult played = test::runProcess(tickplay(dir, args), kRunSeconds);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(fileBytes(dir.file("played.wav")) == expected) << "tickplay's capture";
    test::ProcessOptions render;
    render.args = {kRender, "--quiet"};
    render.args.insert(render.args.end(), c.options.begin(), c.options.end());
    render.args.insert(render.args.end(), {dir.file("tune.hvl"), dir.file("rendered.wav")});
    test::ProcessResult rendered = test::runProcess(render, kRunSeconds);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_TRUE(fileBytes(dir.file("rendered.wav")) == expected) << "tickplay-render's output";
    if (c.silent == 0b1111) {
        EXPECT_EQ(test::parseWav(expected).samples.find_first_not_of('\0'), std::string::npos) << "not silent";
    } else {
        EXPECT_NE(test::parseWav(expected).samples.find_first_not_of('\0'), std::string::npos) << "silent";
    }
}

INSTANTIATE_TEST_SUITE_P(Options, SilencedChannels, ::testing::ValuesIn(kSilencedCases),
                         [](const ::testing::TestParamInfo<SilencedCase>& each) { return each.param.name; });

// Captures tickplay makes with an option equal tickplay-render's with the same option.
struct SameAsRenderCase {
    const char* name;
    std::vector<std::string> options;
};

class TickplayLikeRender : public ::testing::TestWithParam<SameAsRenderCase> {};

TEST_P(TickplayLikeRender, CaptureEqualsTheRendersOutput) {
    const SameAsRenderCase& c = GetParam();
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), moduleImage()));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"tune.hvl", "played.wav"});
    test::ProcessResult played = test::runProcess(tickplay(dir, args), kRunSeconds);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    test::ProcessOptions render;
    render.args = {kRender, "--quiet"};
    render.args.insert(render.args.end(), c.options.begin(), c.options.end());
    render.args.insert(render.args.end(), {dir.file("tune.hvl"), dir.file("rendered.wav")});
    test::ProcessResult rendered = test::runProcess(render, kRunSeconds);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    const std::string capture = fileBytes(dir.file("played.wav"));
    EXPECT_GT(capture.size(), 44u + 8u * kBlockBytes);
    EXPECT_TRUE(capture == fileBytes(dir.file("rendered.wav"))) << "tickplay's capture differs from tickplay-render's";
}

const SameAsRenderCase kSameAsRenderCases[] = {
    {"Plain", {}},
    {"Subsong", {"--subsong", "1"}},
    {"Loops", {"--loops", "3"}},
    {"SubsongAndLoops", {"-s", "2", "-l", "2"}},
    {"Mute", {"--mute", "1,3"}},
    {"Solo", {"--solo", "2"}},
};

INSTANTIATE_TEST_SUITE_P(Options, TickplayLikeRender, ::testing::ValuesIn(kSameAsRenderCases),
                         [](const ::testing::TestParamInfo<SameAsRenderCase>& each) { return each.param.name; });

// A muted channel is silent while the replay runs on: --solo K is exactly --mute of every other
// channel, and differs from the full mix.
TEST(TickplayMute, SoloEqualsMutingAllOthers) {
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), moduleImage()));
    auto capture = [&](std::vector<std::string> options, const std::string& wav) {
        options.insert(options.end(), {"tune.hvl", wav});
        test::ProcessResult run = test::runProcess(tickplay(dir, options), kRunSeconds);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return fileBytes(dir.file(wav));
    };
    const std::string solo = capture({"--solo", "2"}, "solo.wav");
    const std::string others = capture({"--mute", "1,3,4"}, "others.wav");
    const std::string all = capture({}, "all.wav");
    const std::string none = capture({"--mute", "1,2,3,4"}, "none.wav");
    EXPECT_TRUE(solo == others) << "--solo 2 differs from --mute 1,3,4";
    EXPECT_FALSE(solo == all) << "the solo is the full mix";
    EXPECT_EQ(test::parseWav(none).samples.find_first_not_of('\0'), std::string::npos) << "all muted is not silent";
}

// Started with standard output closed, the player opens /dev/null in its place first: the
// capture file cannot take descriptor 1 and get the banner.
TEST(TickplayDescriptors, ClosedStandardStreamsDoNotShiftTheCapture) {
    test::TempDir dir;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        test::ProcessOptions options = tickplay(dir, {"out.wav"});
        options.closedDescriptors = {fd};
        test::ProcessResult run = test::runProcess(options, kRunSeconds);
        EXPECT_EQ(run.exitCode, 0) << "descriptor " << fd << ": " << run.err;
        test::WavFile wav = test::readWav(dir.file("out.wav"));
        ASSERT_TRUE(wav.valid) << wav.problem;
        test::ProcessOptions render;
        render.args = {kRender, TICKPLAY_BINARY_DIR "/song.hvl", dir.file("render.wav")};
        ASSERT_EQ(test::runProcess(render, kRunSeconds).exitCode, 0);
        EXPECT_TRUE(fileBytes(dir.file("out.wav")) == fileBytes(dir.file("render.wav"))) << "descriptor " << fd;
        std::filesystem::remove(dir.file("out.wav"));
        std::filesystem::remove(dir.file("render.wav"));
    }
}

// A shell sees the interruption: status 130 after Ctrl-C's SIGINT, and a complete WAV. A signal
// the shell set to ignored for a background job stays ignored (the player plays on).
TEST(TickplayShell, SeesDeathBySigintWithACompleteWav) {
    test::TempDir dir;
    test::ProcessOptions shell;
    shell.workingDirectory = dir.path();
    shell.args = {"/bin/bash", "-c",
                  "set -m; \"$0\" -d silent out.wav & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo \"status $?\"",
                  kProgram};
    test::ProcessResult run = test::runProcess(shell, kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.out.find("aborted\nstatus 130\n"), std::string::npos) << run.out << run.err;
    test::WavFile wav = test::readWav(dir.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_GE(wav.samples.size(), 8u * kBlockBytes);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.wav"});
}

TEST(TickplayShell, SignalIgnoredAtStartStaysIgnored) {
    test::TempDir dir;
    test::ProcessOptions shell;
    shell.workingDirectory = dir.path();
    // Without job control, a background job starts with SIGINT ignored.
    shell.args = {"/bin/bash", "-c",
                  "\"$0\" -d silent out.wav & pid=$!; sleep 1; kill -INT $pid; sleep 0.5; kill -TERM $pid; wait $pid; "
                  "echo \"status $?\"",
                  kProgram};
    test::ProcessResult run = test::runProcess(shell, kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.out.find("aborted"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status 143\n"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(test::readWav(dir.file("out.wav")).valid);
}

// ---- Operands: modules, folders, playlists, standard input, and the WAV last ----

// The directory every operand row runs in: modules in nested folders (named so that only a
// natural order sorts them) among files that are no module, an empty folder, a playlist with
// relative paths, a comment and a missing entry, a file of notes, an older WAV, a module whose
// name begins with '-', and a folder whose entries the user nobody may not read.
void operandScene(const test::TempDir& dir) {
    const std::string module = moduleImage();
    namespace fs = std::filesystem;
    for (const char* folder : {"mods/sub", "mods/empty", "lists", "guarded/private"})
        fs::create_directories(dir.file(folder));
    for (const char* name : {"tune.hvl", "-dash.hvl", "mods/track10.hvl", "mods/track2.hvl", "mods/sub/a.hvl",
                             "guarded/ok.hvl", "guarded/locked.hvl", "guarded/private/hidden.hvl"})
        test::writeWholeFile(dir.file(name), module);
    test::writeWholeFile(dir.file("mods/readme.txt"), "not a module");
    test::writeWholeFile(dir.file("notes.txt"), "my notes");
    test::writeWholeFile(dir.file("old.wav"), std::string("RIFF\x24\0\0\0WAVE", 12) + "an older capture");
    test::writeWholeFile(dir.file("lists/list.m3u"), "# my list\n../mods/track2.hvl\n\ngone.hvl\n../tune.hvl\n");
    chmod(dir.file("guarded/locked.hvl").c_str(), 0);
    chmod(dir.file("guarded/private").c_str(), 0);
}

struct OperandCase {
    const char* name;
    std::vector<std::string> args;  // after the program; empty when `shell` runs it
    int exitCode;
    std::vector<std::string> played;   // the file names of the banners, in order (shell patterns)
    std::string outLine;               // the first line of standard output
    std::string errLine;               // the first line of standard error begins with this; empty: none
    std::vector<std::string> created;  // what the run leaves in the directory besides the scene
    std::string shell = {};            // a bash command line, "$0" the program (pipes on standard input)
    bool asNobody = false;             // run as the user nobody: the guarded folder's entries are unreadable
};

std::vector<OperandCase> operandCases() {
    return {
        {"Module", {"tune.hvl"}, 0, {"tune.hvl"}, "cli test", "", {}},
        {"ModulesThenTheWav",
         {"tune.hvl", "mods/track2.hvl", "out.wav"},
         0,
         {"tune.hvl", "mods/track2.hvl"},
         "Saving to wav 'out.wav'",
         "",
         {"out.wav"}},
        {"FolderNestedInNaturalOrderNonModulesLeftOut",
         {"mods"},
         0,
         {"mods/sub/a.hvl", "mods/track2.hvl", "mods/track10.hvl"},
         "cli test",
         "",
         {}},
        {"EmptyFolderAlone",
         {"mods/empty"},
         1,
         {},
         ":-(",
         "tickplay: warning: mods/empty: no module in this folder",
         {}},
        {"EmptyFolderAmongModules",
         {"mods/empty", "tune.hvl"},
         0,
         {"tune.hvl"},
         "cli test",
         "tickplay: warning: mods/empty: no module in this folder",
         {}},
        {"FolderWithUnreadableEntries",
         {"guarded"},
         0,
         {"guarded/ok.hvl"},
         "cli test",
         "tickplay: warning: guarded/locked.hvl: cannot open: Permission denied; left out",
         {},
         {},
         true},
        {"PlaylistRelativeWithCommentAndMissingEntry",
         {"lists/list.m3u", "out.wav"},
         1,
         {"lists/../mods/track2.hvl", "lists/../tune.hvl"},
         ":-(",
         "tickplay: lists/list.m3u:4: lists/gone.hvl: no such module",
         {"out.wav"}},
        {"StandardInput", {}, 0, {"standard input"}, "cli test", "", {}, "cat tune.hvl | \"$0\" -"},
        {"StandardInputNamedAsAPath", {}, 0, {"/dev/stdin"}, "cli test", "", {}, "cat tune.hvl | \"$0\" /dev/stdin"},
        {"PipeOfAProcessSubstitution", {}, 0, {"/dev/fd/*"}, "cli test", "", {}, "\"$0\" <(cat tune.hvl)"},
        {"PipeOnStandardInputThatIsNoModule",
         {},
         1,
         {},
         ":-(",
         "tickplay: /dev/stdin: not a module image (it does not begin with \"HVL\")",
         {},
         "echo hello | \"$0\" /dev/stdin"},
        // -w names the pipe the program reads: nothing may be written into its own input.
        {"WavOptionNamingThePipeOnStandardInput",
         {},
         1,
         {},
         "Saving to wav '/dev/stdin'",
         "tickplay: the WAV path '/dev/stdin' is the pipe on standard input",
         {},
         "cat tune.hvl | \"$0\" -w /dev/stdin tune.hvl"},
        {"TypoedModule", {"tnue.hvl"}, 1, {}, ":-(", "tickplay: tnue.hvl: no such module", {}},
        {"TypoedOperandBeforeTheWav", {"tnue", "out.wav"}, 1, {}, ":-(", "tickplay: tnue: no such module", {}},
        {"FileThatIsNoModule",
         {"notes.txt"},
         1,
         {},
         ":-(",
         "tickplay: notes.txt: not a module image (it does not begin with \"HVL\"), nor a WAV file that a capture "
         "may replace",
         {}},
        {"FileThatIsNoModuleBeforeTheWav",
         {"notes.txt", "out.wav"},
         1,
         {},
         ":-(",
         "tickplay: notes.txt: not a module image (it does not begin with \"HVL\")",
         {}},
        {"WavLastReplacesAnOlderWav", {"tune.hvl", "old.wav"}, 0, {"tune.hvl"}, "Saving to wav 'old.wav'", "", {}},
        {"DashDashBeforeAModuleAndAWavBeginningWithADash",
         {"--", "-dash.hvl", "-out.wav"},
         0,
         {"-dash.hvl"},
         "Saving to wav '-out.wav'",
         "",
         {"-out.wav"}},
        {"WavOptionAndAList",
         {"-w", "out.wav", "tune.hvl", "mods/sub"},
         0,
         {"tune.hvl", "mods/sub/a.hvl"},
         "Saving to wav 'out.wav'",
         "",
         {"out.wav"}},
    };
}

// The file names of the banners in standard output: the line after each title line.
std::vector<std::string> bannerNames(const std::string& out, const std::string& title = "cli test") {
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line, previous; std::getline(lines, line); previous = line)
        if (previous == title) names.push_back(line);
    return names;
}

std::vector<std::string> entriesBelow(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             dir.path(), std::filesystem::directory_options::skip_permission_denied))
        names.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

bool canRunAsNobody() {
    return access("/usr/bin/setpriv", X_OK) == 0 &&
           std::system("setpriv --reuid=nobody --regid=nogroup --clear-groups true") == 0;
}

class TickplayOperands : public ::testing::TestWithParam<OperandCase> {};

TEST_P(TickplayOperands, ClassifiedBeforeAnythingPlays) {
    const OperandCase& c = GetParam();
    test::TempDir dir;
    operandScene(dir);
    if (c.asNobody) {
        if (geteuid() != 0 || !canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
        chmod(dir.path().c_str(), 0777);
    }
    const std::vector<std::string> before = entriesBelow(dir);
    test::ProcessOptions options = tickplay(dir, {"-q"});
    if (!c.shell.empty()) {
        options.args = {"/bin/bash", "-c", c.shell, kProgram};
    } else {
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    }
    if (c.asNobody)
        options.args.insert(options.args.begin(),
                            {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    test::ProcessResult run = test::runProcess(options, kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(firstLine(run.out), c.outLine) << run.out;
    if (c.errLine.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(firstLine(run.err).rfind(c.errLine, 0), 0u) << run.err;
    }
    const std::vector<std::string> played = bannerNames(run.out);
    ASSERT_EQ(played.size(), c.played.size()) << run.out;
    for (size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(fnmatch(c.played[k].c_str(), played[k].c_str(), 0), 0) << played[k] << " for " << c.played[k];
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.created.begin(), c.created.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesBelow(dir), expected);
    EXPECT_EQ(fileBytes(dir.file("tune.hvl")), moduleImage()) << "a module was changed";
    EXPECT_EQ(fileBytes(dir.file("notes.txt")), "my notes");
    for (const std::string& wav : c.created) EXPECT_TRUE(test::readWav(dir.file(wav)).valid) << wav;
}

INSTANTIATE_TEST_SUITE_P(Cases, TickplayOperands, ::testing::ValuesIn(operandCases()),
                         [](const ::testing::TestParamInfo<OperandCase>& each) { return each.param.name; });

// ---- A list of tracks ----

// The PCM tickplay-render writes for `module` with `options`: what the player must capture of it.
std::string renderedPcm(const test::TempDir& dir, const std::string& module, std::vector<std::string> options = {}) {
    test::ProcessOptions render;
    render.args = {kRender, "--quiet"};
    render.args.insert(render.args.end(), options.begin(), options.end());
    render.args.insert(render.args.end(), {dir.file(module), dir.file("render.wav")});
    test::ProcessResult rendered = test::runProcess(render, kRunSeconds);
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    test::WavFile wav = test::readWav(dir.file("render.wav"));
    std::filesystem::remove(dir.file("render.wav"));
    EXPECT_TRUE(wav.valid) << wav.problem;
    return wav.samples;
}

// Three modules that sound different, and one the loader refuses (cut short).
void listScene(const test::TempDir& dir) {
    test::writeWholeFile(dir.file("a.hvl"), moduleImage("cli test", 25));
    test::writeWholeFile(dir.file("b.hvl"), moduleImage("cli test", 28));
    test::writeWholeFile(dir.file("c.hvl"), moduleImage("cli test", 33, false));
    test::writeWholeFile(dir.file("bad.hvl"), moduleImage().substr(0, 40));
}

// On the fast device the capture is the tracks' renders, one after the other, each with the
// options of the command line: --gain is the same gain in both programs, sample for sample.
TEST(TickplayList, CaptureIsTheRendersOfTheTracksInOrder) {
    test::TempDir dir;
    listScene(dir);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-l", "2"}, {"--gain", "6"}, {"--gain", "-11"}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"a.hvl", "b.hvl", "c.hvl", "list.wav"});
        test::ProcessResult run = test::runProcess(tickplay(dir, args), kRunSeconds);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "Saving to wav 'list.wav'\ncli test\na.hvl\ncli test\nb.hvl\ncli test\nc.hvl\n");
        EXPECT_EQ(run.err, "");
        const std::string expected = renderedPcm(dir, "a.hvl", options) + renderedPcm(dir, "b.hvl", options) +
                                     renderedPcm(dir, "c.hvl", options);
        test::WavFile wav = test::readWav(dir.file("list.wav"));
        ASSERT_TRUE(wav.valid) << wav.problem;
        EXPECT_NE(renderedPcm(dir, "a.hvl", options), renderedPcm(dir, "b.hvl", options));
        EXPECT_TRUE(wav.samples == expected) << "the capture is not the renders concatenated (" << wav.samples.size()
                                             << " bytes for " << expected.size() << ")";
        std::filesystem::remove(dir.file("list.wav"));
    }
}

// A track the loader refuses, or one without the subsong asked for, is told and skipped; the
// others play and the status is 1 once they have.
TEST(TickplayList, RefusedTrackIsToldAndSkippedWithStatusOne) {
    test::TempDir dir;
    listScene(dir);
    test::ProcessResult run = test::runProcess(tickplay(dir, {"a.hvl", "bad.hvl", "b.hvl", "list.wav"}), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Saving to wav 'list.wav'\ncli test\na.hvl\n:-(\ncli test\nb.hvl\n");
    EXPECT_EQ(run.err.rfind("tickplay: bad.hvl: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    test::WavFile wav = test::readWav(dir.file("list.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_TRUE(wav.samples == renderedPcm(dir, "a.hvl") + renderedPcm(dir, "b.hvl"));

    // c.hvl has no subsong 1.
    run = test::runProcess(tickplay(dir, {"-s", "1", "c.hvl", "a.hvl", "sub.wav"}), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\nSaving to wav 'sub.wav'\ncli test\na.hvl\n");
    EXPECT_EQ(run.err, "tickplay: c.hvl: no subsong 1 (the song has only subsong 0)\n");
    wav = test::readWav(dir.file("sub.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_TRUE(wav.samples == renderedPcm(dir, "a.hvl", {"-s", "1"}));
}

TEST(TickplayList, ShufflePlaysEachTrackOnce) {
    test::TempDir dir;
    listScene(dir);
    test::ProcessResult run =
        test::runProcess(tickplay(dir, {"--shuffle", "a.hvl", "b.hvl", "c.hvl", "list.wav"}), kRunSeconds);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> played = bannerNames(run.out);
    std::string expected;
    for (const std::string& name : played) expected += renderedPcm(dir, name);
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (std::vector<std::string>{"a.hvl", "b.hvl", "c.hvl"})) << run.out;
    test::WavFile wav = test::readWav(dir.file("list.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_TRUE(wav.samples == expected) << "the capture is not the tracks in the order announced";
}

// --repeat plays the list again until stopped; the stop ends the whole list with a complete
// capture of what was played, and the program ends by the signal.
TEST(TickplayList, RepeatPlaysOnUntilStopped) {
    test::TempDir dir;
    listScene(dir);
    test::ChildProcess child(
        tickplay(dir, {"--repeat", "a.hvl", "b.hvl", "list.wav"}, {{"TICKPLAY_OUTPUT", "silent"}}));
    const std::string twoPasses = "cli test\na.hvl\ncli test\nb.hvl\ncli test\na.hvl\ncli test\nb.hvl\n";
    const bool repeated = child.waitForOutput(twoPasses, kRunSeconds);
    child.sendSignal(SIGINT);
    child.finish(kRunSeconds);
    ASSERT_TRUE(repeated) << child.out << child.err;
    EXPECT_EQ(child.endedBySignal(), SIGINT);
    EXPECT_EQ(child.out.rfind("Saving to wav 'list.wav'\n" + twoPasses, 0), 0u) << child.out;
    EXPECT_EQ(child.out.substr(child.out.size() - 8), "aborted\n") << child.out;
    const std::string pass = renderedPcm(dir, "a.hvl") + renderedPcm(dir, "b.hvl");
    test::WavFile wav = test::readWav(dir.file("list.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_GT(wav.samples.size(), pass.size());
    std::string passes;
    while (passes.size() < wav.samples.size()) passes += pass;
    EXPECT_TRUE(wav.samples == passes.substr(0, wav.samples.size())) << "the capture is not the list played again";
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"a.hvl", "b.hvl", "bad.hvl", "c.hvl", "list.wav"}));
}

// ---- The configuration file ----

// A configuration file and a command line, against a command line alone that must act the same
// (the same standard output and the same capture), or a failure.
struct ConfigRunCase {
    const char* name;
    std::string content;              // of $XDG_CONFIG_HOME/tickplay/tickplay.conf
    std::vector<std::string> args;    // with the file; "out.wav" is captured
    std::vector<std::string> sameAs;  // without any file; empty: the run fails
    int exitCode;                     // for a failure
    std::string errLine;              // for a failure: the first line of standard error, {conf} the file
};

const ConfigRunCase kConfigRunCases[] = {
    {"ValuesApply",
     "info\nloops 2\nmute=1\n",
     {"tune.hvl", "out.wav"},
     {"-i", "-l", "2", "--mute", "1", "tune.hvl", "out.wav"},
     0,
     ""},
    {"CommandLineWins",
     "loops 3\nmute 1\n",
     {"-l", "2", "--mute", "2", "tune.hvl", "out.wav"},
     {"-l", "2", "--mute", "2", "tune.hvl", "out.wav"},
     0,
     ""},
    {"NoConfigLeavesItOut", "bogus\n", {"--no-config", "tune.hvl", "out.wav"}, {"tune.hvl", "out.wav"}, 0, ""},
    {"BadLineNamedByItsLine",
     "# mine\nloops 2\nbogus 1\n",
     {"tune.hvl", "out.wav"},
     {},
     2,
     "tickplay: {conf}:3: unknown option '--bogus'"},
    {"BadValueNamedByItsLine",
     "loops x\n",
     {"tune.hvl", "out.wav"},
     {},
     2,
     "tickplay: {conf}:1: --loops: 'x' is not a whole number from 0 to 1000000"},
    {"CommandLineOnlyOption",
     "wav x.wav\n",
     {"tune.hvl"},
     {},
     2,
     "tickplay: {conf}:1: --wav is for the command line only, not for a configuration file"},
};

class TickplayConfig : public ::testing::TestWithParam<ConfigRunCase> {};

TEST_P(TickplayConfig, ReadBeforeTheCommandLine) {
    const ConfigRunCase& c = GetParam();
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), moduleImage()));
    std::filesystem::create_directories(dir.file("config/tickplay"));
    const std::string conf = dir.file("config/tickplay/tickplay.conf");
    ASSERT_TRUE(test::writeWholeFile(conf, c.content));
    test::ProcessResult run = test::runProcess(
        tickplay(dir, c.args, {{"TICKPLAY_OUTPUT", "fast"}, {"XDG_CONFIG_HOME", dir.file("config")}}), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    if (c.sameAs.empty()) {
        std::string errLine = c.errLine;
        errLine.replace(errLine.find("{conf}"), 6, conf);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(firstLine(run.err), errLine) << run.err;
        EXPECT_FALSE(test::fileExists(dir.file("out.wav")));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string captured = fileBytes(dir.file("out.wav"));
    std::filesystem::remove(dir.file("out.wav"));
    test::ProcessResult plain = test::runProcess(tickplay(dir, c.sameAs), kRunSeconds);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_TRUE(captured == fileBytes(dir.file("out.wav"))) << "the file's options did not act as the command line's";
}

INSTANTIATE_TEST_SUITE_P(Cases, TickplayConfig, ::testing::ValuesIn(kConfigRunCases),
                         [](const ::testing::TestParamInfo<ConfigRunCase>& each) { return each.param.name; });

// A broken configuration does not keep --help from working.
TEST(TickplayConfigHelp, HelpDespiteABrokenFile) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("config/tickplay"));
    ASSERT_TRUE(test::writeWholeFile(dir.file("config/tickplay/tickplay.conf"), "bogus\n"));
    test::ProcessResult run =
        test::runProcess(tickplay(dir, {"--help"}, {{"XDG_CONFIG_HOME", dir.file("config")}}), kRunSeconds);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(firstLine(run.out), kUsageLine);
}

// ---- Text from files ----

// A title and instrument names that hold terminal controls (ESC sequences, BEL, backspace, C1
// controls raw and as UTF-8) and broken UTF-8, in a file whose name holds them too: no such byte
// reaches the output of the banner, --info, the messages, or tickplay-render's messages.
TEST(TickplaySafeText, ControlsFromFilesNeverReachTheOutput) {
    test::TempDir dir;
    image::ModuleDesc desc;
    desc.title =
        "\x1b[31mRED\x1b]0;owned\x07\x9b"
        "2J\xc2\x9b\xff\xfe";
    desc.trackLength = 1;
    desc.tracks = {{}};
    desc.positions = {{}};
    image::InstrumentDesc bell;
    bell.name = "bell\x1b[2J\x08\x7f\xc3";
    desc.instruments = {bell};
    const std::vector<uint8_t> bytes = image::writeImage(desc);
    const std::string evil = "evil\x1b[2J\x07.hvl";
    ASSERT_TRUE(test::writeWholeFile(dir.file(evil), std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(test::writeWholeFile(dir.file("list.m3u"), "gone\x1b[31m.hvl\n"));
    auto clean = [](const std::string& text) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == 0x1b || c == 0x07 || c == 0x08 || c == 0x9b || c == 0x7f) return false;
        }
        return true;
    };
    struct Run {
        std::vector<std::string> args;
        const char* shows;  // a part of the output, made safe
    };
    const Run runs[] = {
        {{"-i", "-q", evil}, "title: ?[31mRED?]0;owned??2J???\n"},
        {{"-i", "-q", evil}, "  1 bell?[2J???\n"},
        {{"-q", evil}, "?[31mRED?]0;owned??2J???\nevil?[2J?.hvl\n"},
        {{"missing\x1b[31m.hvl"}, "tickplay: missing?[31m.hvl: no such module"},
        {{"list.m3u"}, "tickplay: list.m3u:1: gone?[31m.hvl: no such module"},
    };
    for (const Run& r : runs) {
        test::ProcessResult run = test::runProcess(tickplay(dir, r.args), kRunSeconds);
        const std::string all = run.out + run.err;
        EXPECT_TRUE(clean(all)) << all;
        EXPECT_NE(all.find(r.shows), std::string::npos) << all;
    }
    test::ProcessOptions render;
    render.args = {kRender, "--quiet", "missing\x1b[31m.hvl", "out.wav"};
    render.workingDirectory = dir.path();
    test::ProcessResult rendered = test::runProcess(render, kRunSeconds);
    EXPECT_EQ(rendered.exitCode, 1);
    EXPECT_TRUE(clean(rendered.err)) << rendered.err;
    EXPECT_EQ(rendered.err.rfind("tickplay-render: missing?[31m.hvl: ", 0), 0u) << rendered.err;
}

}  // namespace
}  // namespace tickplay
