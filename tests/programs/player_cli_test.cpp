// tickplay's command line end to end: one table of command lines (each operand form, each
// option, bad values, `--`, a path that begins with '-'), and the captures that options must
// make equal to tickplay-render's. Every run is bounded in time.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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
image::ModuleDesc moduleDesc() {
    image::ModuleDesc desc;
    desc.title = "cli test";
    desc.channels = 4;
    desc.speedMultiplier = 2;
    desc.trackLength = 8;
    desc.tracks = {{}, {image::Row{25, 1}}, {image::Row{37, 2}}, {image::Row{30, 1}}, {image::Row{42, 2}}};
    desc.positions = {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{2, 0}, {1, 0}, {4, 0}, {3, 0}}};
    desc.subsongs = {1, 0};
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

std::string moduleImage() {
    const std::vector<uint8_t> bytes = image::writeImage(moduleDesc());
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
const std::string kUsageLine = "Usage: tickplay [OPTIONS] [MODULE] [WAV]";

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
        {"ThreeOperands", {"tune.hvl", "out.wav", "more.wav"}, 2, "", "tickplay: unexpected operand 'more.wav'", {}},
        {"TwoWavPaths", {"-w", "a.wav", "tune.hvl", "b.wav"}, 2, "", "tickplay: two WAV paths", {}},
        {"NoSuchSubsong",
         {"--subsong", "5", "tune.hvl", "out.wav"},
         1,
         ":-(",
         "tickplay: tune.hvl: no subsong 5 (the song has subsongs 0 to 2)",
         {}},
        {"ModuleThatIsMissing", {"-w", "out.wav", "missing.hvl"}, 1, ":-(", "tickplay: missing.hvl: cannot open", {}},
        {"RejectedModule", {"bad.hvl"}, 1, ":-(", "tickplay: bad.hvl: truncated", {"bad.hvl"}},
        {"WavPathIsTheModule",
         {"tune.hvl", "tune.hvl"},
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
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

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
                         [](const ::testing::TestParamInfo<SilencedCase>& info) { return info.param.name; });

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
                         [](const ::testing::TestParamInfo<SameAsRenderCase>& info) { return info.param.name; });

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

}  // namespace
}  // namespace tickplay
