// tickplay-render end to end: the program is run on small images made with the image writer,
// and its files are checked byte for byte against the engine's own blocks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

namespace fs = std::filesystem;

const std::string kRender = std::string(TICKPLAY_BINARY_DIR) + "/tickplay-render";
constexpr size_t kHeader = 44;

// One position of `trackLength` rows; channel 0 plays a note of instrument 1 on row 0, and
// channel 1 a second note, so the blocks are not silent.
std::vector<uint8_t> songImage(uint8_t speedMultiplier, uint8_t trackLength, uint8_t subsongs = 0) {
    image::ModuleDesc desc;
    desc.title = "render test";
    desc.channels = 4;
    desc.speedMultiplier = speedMultiplier;
    desc.trackLength = trackLength;
    desc.tracks = {{}, {image::Row{25, 1}}, {image::Row{37, 2}}};
    desc.positions = {{{1, 0}, {2, 0}, {0, 0}, {0, 0}}};
    for (uint8_t s = 0; s < subsongs; ++s) desc.subsongs.push_back(0);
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
    return image::writeImage(desc);
}

// 2 ticks per block, one row of 6 ticks: the song ends in block 3.
std::vector<uint8_t> endsInBlock3() { return songImage(2, 1); }
// 3 ticks per block, ten rows of 6 ticks: the song ends in block 20.
std::vector<uint8_t> endsInBlock20() { return songImage(3, 10); }

// The first half of an image: cut inside its tracks and instruments (a cut within the names
// at the very end is no fault, names past the end are empty).
std::vector<uint8_t> halfOf(const std::vector<uint8_t>& image) {
    return std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(image.size() / 2));
}

uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

std::string shellQuoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int status = -1;
    std::string err;
};

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tickplay-render-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / name; }

    fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file(name);
    }

    // Runs the program with `args` through the shell; `prefix` and `suffix` wrap the command
    // (a ulimit, a redirection of standard output).
    RunResult run(const std::vector<std::string>& args, const std::string& prefix = "",
                  const std::string& suffix = ">/dev/null") const {
        std::string command = prefix + shellQuoted(kRender);
        for (const auto& a : args) command += " " + shellQuoted(a);
        const fs::path errPath = file("stderr.txt");
        command += " 2>" + shellQuoted(errPath.string()) + " " + suffix;
        RunResult r;
        const int raw = std::system(("sh -c " + shellQuoted(command)).c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const auto err = test::readBytes(errPath);
        r.err.assign(err.begin(), err.end());
        fs::remove(errPath);
        return r;
    }

    // Files in the directory other than the given ones (a temporary file left behind shows here).
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
        }
        return stray;
    }

    fs::path dir_;
};

// The engine's own blocks for an image: what the program's data must be.
std::vector<uint8_t> engineBlocks(const std::vector<uint8_t>& image, size_t blocks) {
    buildWaveBank();
    SongPtr song(loadSong(image, kOutputRate));
    std::vector<uint8_t> pcm(blocks * kBlockBytes);
    if (!song) return {};
    for (size_t b = 0; b < blocks; ++b) renderBlock(song.get(), pcm.data() + b * kBlockBytes);
    return pcm;
}

TEST_F(RenderTool, WavHeaderIsByteExact) {
    const fs::path module = writeFile("song.hvl", endsInBlock3());
    ASSERT_EQ(run({module.string(), file("out.wav").string()}).status, 0);
    const auto wav = test::readBytes(file("out.wav"));
    ASSERT_EQ(wav.size(), kHeader + 8 * kBlockBytes);  // the shortest capture: 28268 bytes
    const std::array<uint8_t, kHeader> expected = {'R',  'I',  'F',  'F',  0x64, 0x6E, 0x00, 0x00, 'W',  'A',  'V',
                                                   'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                   0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04,
                                                   0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x40, 0x6E, 0x00, 0x00};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin()));
}

struct CountCase {
    const char* name;
    bool endsAt20;
    std::vector<std::string> options;
    size_t blocks;
};

const CountCase kCountCases[] = {
    {"EndInBlock3GivesEight", false, {}, 8},
    {"EndInBlock20GivesTwenty", true, {}, 20},
    {"TwoLoopsGiveForty", true, {"--loops", "2"}, 40},
    {"TwoLoopsOfAShortSongStillEight", false, {"--loops=2"}, 8},
    {"BlocksFewerThanTheSong", true, {"--blocks", "5"}, 5},
    {"BlocksBeyondTheEnd", false, {"--blocks", "30"}, 30},
    {"NoBlocks", true, {"--blocks", "0"}, 0},
};

class RenderBlockCount : public RenderTool, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RenderBlockCount, RendersTheRightBlocks) {
    const CountCase& c = GetParam();
    const auto image = c.endsAt20 ? endsInBlock20() : endsInBlock3();
    const fs::path module = writeFile("song.hvl", image);
    std::vector<std::string> args = c.options;
    args.push_back(module.string());
    args.push_back(file("out.wav").string());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto wav = test::readBytes(file("out.wav"));
    ASSERT_EQ(wav.size(), kHeader + c.blocks * kBlockBytes);
    EXPECT_EQ(u32At(wav, 4), c.blocks * kBlockBytes + 36);
    EXPECT_EQ(u32At(wav, 40), c.blocks * kBlockBytes);
    // The data is the engine's blocks, one after the other from the start of the song.
    const auto want = engineBlocks(image, c.blocks);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), wav.begin() + kHeader)) << "data differs from renderBlock";
    EXPECT_TRUE(strayFiles({"song.hvl", "out.wav"}).empty());
}

INSTANTIATE_TEST_SUITE_P(Render, RenderBlockCount, ::testing::ValuesIn(kCountCases),
                         [](const ::testing::TestParamInfo<CountCase>& each) { return std::string(each.param.name); });

// --start and --length, each in a form of its own: the frames written are `dd` of the whole
// render at the same frames (seconds as frames at 44100 Hz, rounded to the nearest), the two
// silent frames of a four-tick block included; a length past the end stops at the end, warned.
struct CutCase {
    const char* name;
    uint8_t multiplier;  // 3: the song ends in block 20; 4: in block 15
    std::vector<std::string> options;
    uint64_t first;  // first frame of the whole render written
    uint64_t count;  // frames written
    const char* warning;
};

const CutCase kCutCases[] = {
    {"StartZeroIsTheWhole", 3, {"--start", "0"}, 0, 20 * 882, ""},
    {"StartAndLength", 3, {"--start", "0.1", "--length", "0.05"}, 4410, 2205, ""},
    {"StartInABlockToTheEnd", 3, {"--start=0:00.01"}, 441, 20 * 882 - 441, ""},
    {"LengthFromTheStart", 3, {"--length", "0.2"}, 0, 8820, ""},
    {"TheLastFrames", 3, {"--start", "0.39995"}, 17638, 2, ""},
    {"LengthPastTheEnd",
     3,
     {"--start", "0:00.2", "--length", "1"},
     8820,
     8820,
     "runs past the end of the song (0:00.4)"},
    {"TheSilentFramesOfAFourTickBlock", 4, {"--start", "0.01995", "--length", "0.0001"}, 880, 4, ""},
    {"WithBlocks", 4, {"--blocks", "30", "--start", "0.5"}, 22050, 30 * 882 - 22050, ""},
};

class RenderCut : public RenderTool, public ::testing::WithParamInterface<CutCase> {};

TEST_P(RenderCut, FramesAreTheWholeRendersCut) {
    const CutCase& c = GetParam();
    const fs::path module = writeFile("song.hvl", songImage(c.multiplier, 10));
    std::vector<std::string> wholeArgs = {"--raw", module.string(), file("whole.raw").string()};
    if (c.options[0] == "--blocks") wholeArgs.insert(wholeArgs.begin(), {"--blocks", "30"});
    ASSERT_EQ(run(wholeArgs).status, 0);
    std::vector<std::string> args = c.options;
    args.push_back(module.string());
    args.push_back(file("cut.wav").string());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warning[0] == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    const std::string dd = "dd if=" + shellQuoted(file("whole.raw").string()) +
                           " of=" + shellQuoted(file("dd.raw").string()) + " bs=4 skip=" + std::to_string(c.first) +
                           " count=" + std::to_string(c.count) + " status=none";
    ASSERT_EQ(std::system(dd.c_str()), 0);
    const auto expected = test::readBytes(file("dd.raw"));
    ASSERT_EQ(expected.size(), c.count * 4);
    const auto wav = test::readBytes(file("cut.wav"));
    ASSERT_EQ(wav.size(), kHeader + c.count * 4);
    EXPECT_EQ(u32At(wav, 40), c.count * 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + kHeader)) << "the cut differs from dd's";
}

INSTANTIATE_TEST_SUITE_P(Render, RenderCut, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& each) { return std::string(each.param.name); });

// A start at or past the end of what is rendered is refused, naming the song's length; nothing
// is written.
TEST_F(RenderTool, StartPastTheEndNamesTheLength) {
    const fs::path module = writeFile("song.hvl", endsInBlock20());
    for (const char* start : {"0.4", "1:00", "0:00.40001"}) {
        const RunResult r = run({"--start", start, module.string(), file("out.wav").string()});
        EXPECT_EQ(r.status, 1) << start;
        EXPECT_EQ(r.err, "tickplay-render: " + module.string() + ": --start " + start +
                             " is past the end of the song (0:00.4)\n");
        EXPECT_FALSE(fs::exists(file("out.wav")));
        EXPECT_TRUE(strayFiles({"song.hvl"}).empty());
    }
}

// The fade ends what is written: over the last 0.05 s of a cut from 0.1 s to 0.3 s.
TEST_F(RenderTool, FadeEndsTheCut) {
    const auto image = endsInBlock20();
    const fs::path module = writeFile("song.hvl", image);
    ASSERT_EQ(run({"--raw", "--start", "0.1", "--length", "0.2", "--fade", "0.05", module.string(),
                   file("faded.raw").string()})
                  .status,
              0);
    const auto faded = test::readBytes(file("faded.raw"));
    const auto plain = engineBlocks(image, 20);
    const size_t first = 4410, totalFrames = 8820, fadeFrames = 2205;
    ASSERT_EQ(faded.size(), totalFrames * 4);
    for (size_t g = 0; g < totalFrames; ++g) {
        for (size_t side = 0; side < 2; ++side) {
            const size_t at = (first + g) * 4 + side * 2;
            const auto sample = static_cast<int16_t>(plain[at] | plain[at + 1] << 8);
            const auto got = static_cast<int16_t>(faded[g * 4 + side * 2] | faded[g * 4 + side * 2 + 1] << 8);
            const int64_t keep = g < totalFrames - fadeFrames ? int64_t(fadeFrames) : int64_t(totalFrames - g);
            ASSERT_EQ(got, sample * keep / int64_t(fadeFrames)) << "frame " << g;
        }
    }
}

TEST_F(RenderTool, RawIsTheWavData) {
    const fs::path module = writeFile("song.hvl", endsInBlock20());
    ASSERT_EQ(run({module.string(), file("out.wav").string()}).status, 0);
    ASSERT_EQ(run({"--raw", module.string(), file("out.raw").string()}).status, 0);
    const auto wav = test::readBytes(file("out.wav"));
    const auto raw = test::readBytes(file("out.raw"));
    ASSERT_EQ(raw.size(), 20 * kBlockBytes);
    ASSERT_EQ(wav.size(), kHeader + raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), wav.begin() + kHeader));
    EXPECT_NE(std::count(raw.begin(), raw.end(), 0), static_cast<long>(raw.size())) << "the test song is silent";
}

TEST_F(RenderTool, WavToStandardOutputCarriesTheSizes) {
    const fs::path module = writeFile("song.hvl", endsInBlock20());
    ASSERT_EQ(run({module.string(), file("out.wav").string()}).status, 0);
    // Through a pipe, so the program cannot seek back to fix the header.
    ASSERT_EQ(run({module.string(), "-"}, "", "| cat >" + shellQuoted(file("piped.wav").string())).status, 0);
    EXPECT_EQ(test::readBytes(file("piped.wav")), test::readBytes(file("out.wav")));
}

TEST_F(RenderTool, ReplacesAnExistingFileOnlyOnSuccess) {
    const fs::path module = writeFile("song.hvl", endsInBlock3());
    const auto image = endsInBlock3();
    const fs::path broken = writeFile("broken.hvl", halfOf(image));
    writeFile("out.wav", {'k', 'e', 'e', 'p'});
    const RunResult r = run({broken.string(), file("out.wav").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::readBytes(file("out.wav")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    ASSERT_EQ(run({module.string(), file("out.wav").string()}).status, 0);
    EXPECT_EQ(test::readBytes(file("out.wav")).size(), kHeader + 8 * kBlockBytes);
    EXPECT_TRUE(strayFiles({"song.hvl", "broken.hvl", "out.wav"}).empty());
}

TEST_F(RenderTool, RejectsATruncatedImage) {
    const auto image = endsInBlock3();
    const fs::path module = writeFile("short.hvl", halfOf(image));
    const RunResult r = run({module.string(), file("out.wav").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(module.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_FALSE(fs::exists(file("out.wav")));
    EXPECT_TRUE(strayFiles({"short.hvl"}).empty());
}

TEST_F(RenderTool, RejectsWhatIsNoModuleImage) {
    const fs::path module = writeFile("noise.bin", std::vector<uint8_t>(300, 0x5A));
    const RunResult r = run({module.string(), file("out.wav").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(module.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a module image"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out.wav")));
    EXPECT_EQ(run({file("missing.hvl").string(), file("out.wav").string()}).status, 1);
    EXPECT_TRUE(strayFiles({"noise.bin"}).empty());
}

TEST_F(RenderTool, RejectsASubsongTheSongLacks) {
    const fs::path module = writeFile("song.hvl", songImage(1, 4, 2));
    EXPECT_EQ(run({"--subsong", "2", "--blocks", "3", module.string(), file("ok.wav").string()}).status, 0);
    const RunResult r = run({"--subsong", "3", module.string(), file("out.wav").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("subsong 3"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out.wav")));
}

// A file-size limit (ulimit -f counts 1024-byte blocks) stops the write half-way: a failed
// write like any other, with nothing left behind. (Paths that cannot take the output are
// tried in output_paths_test.)
TEST_F(RenderTool, FileSizeLimitIsAFailedWrite) {
    const fs::path module = writeFile("song.hvl", endsInBlock20());
    const RunResult limited = run({module.string(), file("out.wav").string()}, "ulimit -f 20; ");
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_FALSE(fs::exists(file("out.wav")));
    EXPECT_TRUE(strayFiles({"song.hvl"}).empty());
}

// A reader that goes away (head has read enough) ends the program quietly, by SIGPIPE, as
// the other tools of a pipeline end: no message, and a shell sees 128 + 13. A parent that set
// SIGPIPE to ignored asked for write errors instead: then it exits with 1, as quietly.
TEST_F(RenderTool, VanishedReaderEndsQuietly) {
    const fs::path module = writeFile("song.hvl", songImage(1, 64));
    const fs::path errPath = file("stderr.txt");
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored by the parent" : "SIGPIPE at its default");
        const std::string command = std::string(ignored ? "trap '' PIPE; " : "") + shellQuoted(kRender) +
                                    " --blocks 2000 " + shellQuoted(module.string()) + " - 2>" +
                                    shellQuoted(errPath.string()) + " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}";
        const int raw = std::system(("bash -c " + shellQuoted(command)).c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), ignored ? 1 : 128 + SIGPIPE);
        const auto err = test::readBytes(errPath);
        EXPECT_EQ(std::string(err.begin(), err.end()), "");
    }
}

// An OUTPUT of - that cannot take the render is refused before anything is rendered: a closed
// standard output (the samples would be lost) and one that is the module itself (>> MODULE
// would append the render to the module it reads).
TEST_F(RenderTool, StandardOutputThatCannotTakeTheRender) {
    const auto image = endsInBlock3();
    const fs::path module = writeFile("song.hvl", image);
    const std::string m = shellQuoted(module.string());
    struct Case {
        std::vector<std::string> args;
        std::string redirection;
        const char* says;
    };
    const Case cases[] = {
        {{module.string(), "-"}, ">&-", "tickplay-render: standard output: is closed"},
        {{"--raw", module.string(), "-"}, ">&-", "tickplay-render: standard output: is closed"},
        {{module.string(), "-"}, ">>" + m, "tickplay-render: standard output: is the module being rendered"},
        {{"-", "-"}, "<" + m + " >>" + m, "tickplay-render: standard output: is the module being rendered"},
        {{"--trace", "5", module.string(), "-"}, ">>" + m, "is the module being rendered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirection);
        const RunResult r = run(c.args, "", c.redirection);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(test::readBytes(module), image) << "the module was changed";
    }
    EXPECT_TRUE(strayFiles({"song.hvl"}).empty());
}

TEST_F(RenderTool, FadesTheLastSecondsOut) {
    const auto image = endsInBlock20();
    const fs::path module = writeFile("song.hvl", image);
    ASSERT_EQ(run({"--raw", "--fade", "0.1", module.string(), file("faded.raw").string()}).status, 0);
    const auto faded = test::readBytes(file("faded.raw"));
    const auto plain = engineBlocks(image, 20);
    ASSERT_EQ(faded.size(), plain.size());
    const size_t totalFrames = 20 * kFramesPerBlock;
    const size_t fadeFrames = 4410;
    for (size_t g = 0; g < totalFrames; ++g) {
        for (size_t side = 0; side < 2; ++side) {
            const size_t at = g * 4 + side * 2;
            const auto sample = static_cast<int16_t>(plain[at] | plain[at + 1] << 8);
            const auto got = static_cast<int16_t>(faded[at] | faded[at + 1] << 8);
            const int64_t keep = g < totalFrames - fadeFrames ? int64_t(fadeFrames) : int64_t(totalFrames - g);
            ASSERT_EQ(got, sample * keep / int64_t(fadeFrames)) << "frame " << g;
        }
    }
}

// Every usage error: one line saying what is wrong (with the allowed range for a number), the
// hint, exit 2, and no file.
TEST_F(RenderTool, UsageErrorsExitWithTwo) {
    const fs::path module = writeFile("song.hvl", endsInBlock3());
    const std::string m = module.string();
    const std::string o = file("out.wav").string();
    struct UsageCase {
        std::vector<std::string> args;
        std::string says;  // part of the first line
    };
    const std::vector<UsageCase> cases = {
        {{}, "missing MODULE and OUTPUT"},
        {{m}, "missing OUTPUT"},
        {{m, o, "extra"}, "unexpected argument 'extra'"},
        {{"--bogus", m, o}, "unknown option '--bogus'"},
        {{"-x", m, o}, "unknown option '-x'"},
        {{"--blocks", "many", m, o}, "--blocks: 'many' is not a whole number from 0 to"},
        {{"--blocks", m, o}, "is not a whole number"},
        {{"--blocks", "0x10", m, o}, "--blocks: '0x10' is not a whole number"},
        {{"--loops", "0", m, o}, "--loops: '0' is not a whole number from 1 to 1000000"},
        {{"--loops", "1000001", m, o}, "--loops: '1000001' is not a whole number from 1 to 1000000"},
        {{"-l", "+2", m, o}, "-l: '+2' is not a whole number from 1 to 1000000"},
        {{"--fade", "-1", m, o}, "--fade: '-1' is not a number of seconds from 0 to 10000000"},
        {{"--fade", "0x10", m, o}, "--fade: '0x10' is not a number of seconds from 0 to 10000000"},
        {{"--fade", "1e3", m, o}, "--fade: '1e3' is not a number of seconds"},
        {{"--fade=inf", m, o}, "--fade: 'inf' is not a number of seconds"},
        {{"--subsong", "x", m, o}, "--subsong: 'x' is not a whole number from 0 to 4294967295"},
        {{"--raw=1", m, o}, "option '--raw' takes no value"},
        {{m, o, "--blocks"}, "option '--blocks' needs a value (N)"},
        {{"--mute", "0", m, o}, "--mute: '0' is not a list of channel numbers from 1 to 16"},
        {{"--solo", "1,,2", m, o}, "--solo: '1,,2' is not a list of channel numbers"},
        {{"--trace", "-5", m, o}, "--trace: '-5' is not a whole number"},
        {{"--solo", "5", m, o}, "channel 5 of --mute or --solo: the song has 4 channels"},
        {{"--start", "x", m, o}, "--start: 'x' is not a time from 0 to 10000000 seconds (seconds as 90.5, or m:ss"},
        {{"--start", "1:75", m, o}, "--start: '1:75' is not a time"},
        {{"--start", "-1", m, o}, "--start: '-1' is not a time"},
        {{"--start=1e3", m, o}, "--start: '1e3' is not a time"},
        {{"--length", "0", m, o}, "--length: '0' is no time to render"},
        {{"--length", "0:00.00001", m, o}, "--length: '0:00.00001' is no time to render"},
        {{"--length", "1:2", m, o}, "--length: '1:2' is not a time"},
        {{"--length", "", m, o}, "--length: '' is not a time"},
        {{"--trace", "5", "--start", "1", m, o}, "--start and --length cut sound; --trace writes none"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.err.rfind("tickplay-render: ", 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.says), std::string::npos) << shown << r.err;
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'tickplay-render --help' for more information.\n") << shown;
    }
    EXPECT_FALSE(fs::exists(file("out.wav")));
}

// The long and short forms, `--` before an operand that begins with '-', and a cluster of short
// options all mean what they say.
TEST_F(RenderTool, ShortLongAndEndOfOptionsFormsAgree) {
    const auto image = endsInBlock3();
    const fs::path module = writeFile("song.hvl", image);
    ASSERT_EQ(run({"--raw", "--blocks=5", module.string(), file("long.raw").string()}).status, 0);
    ASSERT_EQ(run({"-qb", "5", "--raw", module.string(), file("short.raw").string()}).status, 0);
    ASSERT_EQ(
        run({"--raw", "-b5", "--", module.string(), "-dash.raw"}, "cd " + shellQuoted(dir_.string()) + " && ").status,
        0);
    const auto expected = engineBlocks(image, 5);
    EXPECT_EQ(test::readBytes(file("long.raw")), expected);
    EXPECT_EQ(test::readBytes(file("short.raw")), expected);
    EXPECT_EQ(test::readBytes(file("-dash.raw")), expected);
}

TEST_F(RenderTool, HelpAndVersionGoToStandardOutput) {
    for (const char* flag : {"--help", "-h"}) {
        ASSERT_EQ(run({flag}, "", ">" + shellQuoted(file("help.txt").string())).status, 0) << flag;
        const auto help = test::readBytes(file("help.txt"));
        const std::string text(help.begin(), help.end());
        EXPECT_EQ(text.rfind("Usage: tickplay-render [OPTIONS] MODULE OUTPUT\n", 0), 0u) << text;
        for (const char* option : {"-q, --quiet", "-h, --help", "-V, --version", "--mute LIST", "--solo LIST"})
            EXPECT_NE(text.find(option), std::string::npos) << option;
        // --trace is described, under the diagnostics.
        EXPECT_GT(text.find("--trace N"), text.find("Diagnostics:")) << text;
    }
    for (const char* flag : {"--version", "-V"}) {
        ASSERT_EQ(run({flag}, "", ">" + shellQuoted(file("version.txt").string())).status, 0) << flag;
        const auto version = test::readBytes(file("version.txt"));
        EXPECT_EQ(std::string(version.begin(), version.end()), "tickplay-render " TICKPLAY_VERSION "\n");
    }
}

TEST_F(RenderTool, TracePrintsOneLinePerTickAndChannel) {
    const fs::path module = writeFile("song.hvl", endsInBlock3());
    ASSERT_EQ(run({"--trace", "3", module.string(), file("trace.txt").string()}).status, 0);
    const auto bytes = test::readBytes(file("trace.txt"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 * 4);
    EXPECT_EQ(text.rfind("# tick pos row tpr end", 0), 0u);
    EXPECT_NE(text.find("\nt=3 pos=0 row=0 tpr=6 end=0 c=3 "), std::string::npos) << text;
}

// ---- The command line's edges: terminals, standard input, the module as the output ----

// A run whose standard output and error may be terminals (a pseudo-terminal each), with
// standard input from a file.
struct EdgeRun {
    int status = -1;  // exit status, or -1
    int signal = 0;   // the signal that ended it, or 0
    std::string out;  // standard output, when it was a terminal
    std::string err;  // standard error (a terminal's, or a pipe's)
};

EdgeRun runOnTerminals(const std::vector<std::string>& args, const std::string& workingDirectory,
                       const std::string& stdinPath, bool stdoutTerminal, bool stderrTerminal) {
    EdgeRun r;
    int outMaster = -1, errMaster = -1, errPipe[2] = {-1, -1};
    std::string outSlave, errSlave;
    auto openTerminal = [](int* master, std::string* slave) {
        *master = posix_openpt(O_RDWR | O_NOCTTY);
        if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
        *slave = ptsname(*master);
        return true;
    };
    if (stdoutTerminal && !openTerminal(&outMaster, &outSlave)) return r;
    if (stderrTerminal ? !openTerminal(&errMaster, &errSlave) : pipe(errPipe) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        const int in = ::open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        const int out = stdoutTerminal ? ::open(outSlave.c_str(), O_RDWR | O_NOCTTY) : ::open("/dev/null", O_WRONLY);
        const int err = stderrTerminal ? ::open(errSlave.c_str(), O_RDWR | O_NOCTTY) : errPipe[1];
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (errPipe[1] >= 0) close(errPipe[1]);
    const int errRead = stderrTerminal ? errMaster : errPipe[0];
    // Read both until the program has ended and nothing more comes (a terminal's master reads
    // EIO once its slave is closed).
    bool exited = false;
    int raw = 0;
    for (int idle = 0; idle < 50;) {
        pollfd fds[2] = {{errRead, POLLIN, 0}, {outMaster, POLLIN, 0}};
        const int ready = poll(fds, outMaster >= 0 ? 2 : 1, 100);
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? r.err : r.out).append(chunk, size_t(n));
                got = true;
            }
        }
        if (!exited && waitpid(pid, &raw, WNOHANG) == pid) exited = true;
        if (exited && (ready <= 0 || !got)) ++idle;
        if (exited && !got && ready > 0) break;
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    for (int fd : {outMaster, errMaster, errPipe[0]}) {
        if (fd >= 0) close(fd);
    }
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    return r;
}

// Each message starts a line of its own: the progress line, rewritten in place, is erased
// ("\r\033[K") or ended before it.
bool messagesStartLines(const std::string& err) {
    for (size_t at = err.find("tickplay-render:"); at != std::string::npos; at = err.find("tickplay-render:", at + 1)) {
        const bool lineStart = at == 0 || err[at - 1] == '\n' || (at >= 4 && err.compare(at - 4, 4, "\r\033[K") == 0);
        if (!lineStart) return false;
    }
    return true;
}

struct EdgeCase {
    const char* name;
    std::vector<std::string> args;  // @M: the module's path, @C: the carried song's image
    const char* stdinFrom;          // "" for /dev/null, or a name in the directory
    bool stdoutTerminal;
    bool stderrTerminal;
    int status;
    const char* errStart;            // the first message on standard error begins so ("": none at all)
    std::vector<std::string> files;  // the directory afterwards (song.hvl is there and unchanged)
};

const EdgeCase kEdgeCases[] = {
    {"OutputIsTheModule",
     {"@M", "@M"},
     "",
     false,
     false,
     1,
     "tickplay-render: @M: is the module being rendered",
     {"song.hvl"}},
    {"OutputIsALinkToTheModule",
     {"@M", "link.hvl"},
     "",
     false,
     false,
     1,
     "tickplay-render: link.hvl: is the module being rendered",
     {"link.hvl", "song.hvl"}},
    {"OutputIsTheModuleGivenOnStandardInput",
     {"-", "song.hvl"},
     "song.hvl",
     false,
     false,
     1,
     "tickplay-render: song.hvl: is the module being rendered",
     {"song.hvl"}},
    {"ModuleFromStandardInput", {"-", "out.wav"}, "song.hvl", false, false, 0, "", {"out.wav", "song.hvl"}},
    {"NoModuleOnStandardInput",
     {"-", "out.wav"},
     "",
     false,
     false,
     1,
     "tickplay-render: standard input: not a module image",
     {"song.hvl"}},
    {"WavToATerminal",
     {"@M", "-"},
     "",
     true,
     false,
     1,
     "tickplay-render: standard output: is a terminal",
     {"song.hvl"}},
    {"RawToATerminal",
     {"--raw", "@M", "-"},
     "",
     true,
     false,
     1,
     "tickplay-render: standard output: is a terminal",
     {"song.hvl"}},
    {"TraceToATerminal", {"--trace", "2", "@M", "-"}, "", true, false, 0, "", {"song.hvl"}},
    // A fade of exactly the song's length fades all of it, and is no cause for a warning.
    {"FadeOfExactlyTheRender", {"--fade", "0.4", "@M", "out.wav"}, "", false, false, 0, "", {"out.wav", "song.hvl"}},
    {"FadeLongerThanTheRender",
     {"--fade", "500", "@M", "out.wav"},
     "",
     false,
     false,
     0,
     "tickplay-render: warning: @M: --fade 500 s is longer than the 0:00.4 rendered",
     {"out.wav", "song.hvl"}},
    // Rendering thirty times through the carried song takes long enough for the progress line
    // to be drawn; the warning about the fade, given before it, keeps a line of its own.
    {"WarningAfterTheProgressLine",
     {"--loops", "30", "--fade", "100000", "@C", "/dev/null"},
     "",
     false,
     true,
     0,
     "tickplay-render: warning: @C: --fade 100000 s is longer than",
     {"song.hvl"}},
};

class RenderEdges : public RenderTool, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(RenderEdges, RefusedOrDoneAsAUserExpects) {
    const EdgeCase& c = GetParam();
    const auto image = endsInBlock20();
    const fs::path module = writeFile("song.hvl", image);
    fs::create_symlink("song.hvl", file("link.hvl"));
    if (std::find(c.files.begin(), c.files.end(), "link.hvl") == c.files.end()) fs::remove(file("link.hvl"));
    const std::string carried = TICKPLAY_BINARY_DIR "/song.hvl";
    auto expand = [&](std::string text) {
        for (size_t at; (at = text.find("@M")) != std::string::npos;) text.replace(at, 2, module.string());
        for (size_t at; (at = text.find("@C")) != std::string::npos;) text.replace(at, 2, carried);
        return text;
    };
    std::vector<std::string> args = {kRender};
    for (const std::string& a : c.args) args.push_back(expand(a));
    const std::string stdinPath = c.stdinFrom[0] == '\0' ? "" : file(c.stdinFrom).string();
    const EdgeRun r = runOnTerminals(args, dir_.string(), stdinPath, c.stdoutTerminal, c.stderrTerminal);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The first message, after any progress line.
    const size_t first = r.err.find("tickplay-render:");
    if (c.errStart[0] == '\0') {
        EXPECT_EQ(first, std::string::npos) << r.err;
    } else {
        ASSERT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.compare(first, expand(c.errStart).size(), expand(c.errStart)), 0) << r.err;
    }
    EXPECT_TRUE(messagesStartLines(r.err)) << "a message on the progress line: " << r.err;
    if (c.stderrTerminal) {
        EXPECT_NE(r.err.find("\r"), std::string::npos) << "no progress line was drawn";
    }
    if (c.stdoutTerminal && c.status != 0) {
        EXPECT_EQ(r.out, "") << "written to the terminal";
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(test::readBytes(module), image) << "the module was changed";
    if (std::string(c.name) == "ModuleFromStandardInput") {
        ASSERT_EQ(run({module.string(), file("ref.wav").string()}).status, 0);
        EXPECT_EQ(test::readBytes(file("out.wav")), test::readBytes(file("ref.wav")));
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, RenderEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace tickplay
