// tickplay-render against hostile files: modules that are empty, cut short, random after a
// valid header, a directory, missing, unreadable or endless (the kinds of output path are
// tried in output_paths_test). Every failure must be one line on standard error naming the
// file, exit status 1, and no output file (nor a temporary one) left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

namespace fs = std::filesystem;

const std::string kRender = std::string(TICKPLAY_BINARY_DIR) + "/tickplay-render";
constexpr size_t kWavHeaderBytes = 44;
constexpr size_t kBlockBytes = 3528;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kMagicBytes = 3;  // "HVL": the program refuses a file without it before loading

// A small image of two instruments with scripts and a few rows, so that a cut can fall into
// every part of it: header, positions, tracks, instruments, script entries, names.
std::vector<uint8_t> smallImage() {
    image::ModuleDesc d;
    d.title = "hostile";
    d.trackLength = 4;
    d.tracks = {
        {},
        {image::Row{.note = 25, .instrument = 1}, image::Row{}, image::Row{.note = 30, .command = 0xC, .param = 0x20}},
        {image::Row{.note = 37, .instrument = 2}}};
    d.positions = {{{1, 0}, {2, 0}, {0, 0}, {0, 0}}, {{2, 3}, {1, -3}, {0, 0}, {0, 0}}};
    image::InstrumentDesc a;
    a.name = "a";
    a.script = {image::ScriptLine{.waveform = 2}, image::ScriptLine{.note = 5, .command = 9, .param = 0x10}};
    image::InstrumentDesc b;
    b.name = "bee";
    b.script = {image::ScriptLine{.waveform = 3, .command = 4, .param = 0x01}};
    d.instruments = {a, b};
    return image::writeImage(d);
}

uint32_t nameOffset(const std::vector<uint8_t>& image) { return uint32_t{image[4]} << 8 | image[5]; }

struct Outcome {
    int status = -1;  // exit status, -1 if killed by a signal
    std::string err;  // everything written to standard error
};

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tickplay-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs tickplay-render [OPTIONS] MODULE OUTPUT (with --quiet), standard output to /dev/null.
    Outcome render(const fs::path& module, const fs::path& output, std::vector<std::string> options = {}) const {
        const fs::path errPath = dir_.parent_path() / (dir_.filename().string() + ".stderr");
        Outcome o;
        const pid_t pid = fork();
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_RDWR);
            if (err < 0 || null < 0) _exit(127);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            options.insert(options.begin(), {kRender, "--quiet"});
            options.insert(options.end(), {module.string(), output.string()});
            std::vector<char*> argv;
            for (std::string& arg : options) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(kRender.c_str(), argv.data());
            _exit(127);
        }
        int raw = 0;
        if (pid < 0 || waitpid(pid, &raw, 0) != pid) return o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const auto bytes = test::readBytes(errPath);
        o.err.assign(bytes.begin(), bytes.end());
        fs::remove(errPath);
        return o;
    }

    // Everything in the test directory apart from the given names.
    std::vector<std::string> strays(const std::vector<std::string>& expected) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }

    // The failure contract: exit status 1 and exactly one line on standard error that names
    // `named` and gives a reason after it; the output is not there and nothing else was left.
    void expectCleanFailure(const Outcome& o, const std::string& named, const std::vector<std::string>& keep,
                            const std::string& reason = "") const {
        EXPECT_EQ(o.status, 1) << o.err;
        ASSERT_FALSE(o.err.empty());
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "not one line: " << o.err;
        EXPECT_EQ(o.err.back(), '\n') << o.err;
        EXPECT_EQ(o.err.rfind("tickplay-render: " + named + ": ", 0), 0u) << o.err;
        EXPECT_GT(o.err.size(), std::string("tickplay-render: " + named + ": \n").size()) << "no reason: " << o.err;
        if (!reason.empty()) {
            EXPECT_NE(o.err.find(reason), std::string::npos) << o.err;
        }
        EXPECT_EQ(strays(keep), std::vector<std::string>{}) << "left behind";
    }

    fs::path out() const { return dir_ / "out.wav"; }

    fs::path dir_;
};

// Modules that are not (whole) module images. The reason names what the loader found.
struct BadModule {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
};

std::vector<BadModule> badModules() {
    const std::vector<uint8_t> image = smallImage();
    std::vector<uint8_t> headerOnly(image.begin(), image.begin() + kHeaderBytes);
    return {
        {"Empty", {}, "not a module image"},
        {"OneByte", {'H'}, "not a module image"},
        {"NoMagic", {'H', 'V', 'X', 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 0}, "not a module image"},
        {"HeaderAlone", headerOnly, "truncated"},
        {"HeaderCutShort", std::vector<uint8_t>(image.begin(), image.begin() + kHeaderBytes - 1), "truncated"},
    };
}

TEST_F(HostileFiles, ModulesThatAreNoImages) {
    for (const BadModule& m : badModules()) {
        SCOPED_TRACE(m.name);
        const fs::path module = write("module.hvl", m.bytes);
        expectCleanFailure(render(module, out()), module.string(), {"module.hvl"}, m.reason);
    }
}

// Every cut of a small image before its name block is refused (as no module image while the
// magic is incomplete, then as truncated); a cut inside the name block is
// not an error (names that the image does not hold are empty) and renders the song unchanged.
TEST_F(HostileFiles, EveryTruncationOfASmallImage) {
    const std::vector<uint8_t> image = smallImage();
    const uint32_t names = nameOffset(image);
    ASSERT_LT(names, image.size());
    ASSERT_EQ(render(write("whole.hvl", image), dir_ / "whole.wav").status, 0);
    const std::vector<uint8_t> whole = test::readBytes(dir_ / "whole.wav");
    ASSERT_GT(whole.size(), kWavHeaderBytes + 8 * kBlockBytes);
    fs::remove(dir_ / "whole.hvl");
    fs::remove(dir_ / "whole.wav");
    for (size_t cut = 0; cut < image.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(image.size()));
        const fs::path module = write("module.hvl", std::vector<uint8_t>(image.data(), image.data() + cut));
        const Outcome o = render(module, out());
        if (cut < names) {
            expectCleanFailure(o, module.string(), {"module.hvl"},
                               cut < kMagicBytes ? "not a module image" : "truncated");
        } else {
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, "");
            EXPECT_TRUE(test::readBytes(out()) == whole) << "names changed the sound";
            fs::remove(out());
        }
    }
}

// Random bodies behind the valid header of the small image (and behind that header with the
// counts raised to their limits): refused cleanly or, if the bytes happen to form an image,
// rendered completely. Never a crash, never a partial file.
TEST_F(HostileFiles, RandomBytesBehindAValidHeader) {
    const std::vector<uint8_t> image = smallImage();
    std::vector<uint8_t> bigHeader(image.begin(), image.begin() + kHeaderBytes);
    bigHeader[6] = 0x03;  // track 0 stored, 1000 positions (0x3E8)
    bigHeader[7] = 0xE8;
    bigHeader[8] = 0x30;  // 16 channels
    bigHeader[10] = 64;   // rows per track
    bigHeader[11] = 255;  // highest track
    bigHeader[12] = 64;   // instruments
    bigHeader[13] = 255;  // subsongs
    const std::vector<uint8_t> headers[] = {std::vector<uint8_t>(image.begin(), image.begin() + kHeaderBytes),
                                            bigHeader};
    std::mt19937 random(20240611);
    int refused = 0;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE("random body " + std::to_string(i));
        std::vector<uint8_t> bytes = headers[i % 2];
        const size_t body = std::uniform_int_distribution<size_t>(1, 4000)(random);
        for (size_t k = 0; k < body; ++k) bytes.push_back(static_cast<uint8_t>(random()));
        const fs::path module = write("module.hvl", bytes);
        const Outcome o = render(module, out());
        if (o.status == 1) {
            ++refused;
            expectCleanFailure(o, module.string(), {"module.hvl"});
        } else {
            ASSERT_EQ(o.status, 0) << o.err;
            const auto wav = test::readBytes(out());
            ASSERT_GE(wav.size(), kWavHeaderBytes + 8 * kBlockBytes);
            EXPECT_EQ((wav.size() - kWavHeaderBytes) % kBlockBytes, 0u);
            fs::remove(out());
        }
    }
    EXPECT_GT(refused, 0) << "the random bodies never reached a rejection";
}

TEST_F(HostileFiles, ModuleIsADirectory) {
    const fs::path module = dir_ / "sub";
    fs::create_directory(module);
    expectCleanFailure(render(module, out()), module.string(), {"sub"}, "cannot read");
}

TEST_F(HostileFiles, ModuleIsMissing) {
    const fs::path module = dir_ / "missing.hvl";
    expectCleanFailure(render(module, out()), module.string(), {}, "cannot open");
}

// Root reads a file of mode 000 all the same, so that case only means something for other
// users; /proc/self/mem below is unreadable for root too (offset 0 is never mapped).
TEST_F(HostileFiles, ModuleWithoutReadPermission) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads a file of mode 000 anyway";
    const fs::path module = write("locked.hvl", smallImage());
    fs::permissions(module, fs::perms::none);
    expectCleanFailure(render(module, out()), module.string(), {"locked.hvl"}, "cannot open");
}

TEST_F(HostileFiles, ModuleThatCannotBeRead) {
    const fs::path module = "/proc/self/mem";
    ASSERT_TRUE(fs::exists(module));
    expectCleanFailure(render(module, out()), module.string(), {}, "cannot read");
}

// A device that never ends is not read to its end.
TEST_F(HostileFiles, ModuleThatNeverEnds) {
    const fs::path module = "/dev/zero";
    expectCleanFailure(render(module, out()), module.string(), {}, "not a module image");
}

// A valid song that never ends: its one row jumps forward (B09), then its second command sets
// the target back to position 1 (001), so the replay returns to that position for ever without
// ever reaching an end. Raw output, which has no size limit, is not measured for ever: the
// counting pass stops where a WAV file would be full and says how to give a length. With
// --blocks it renders as asked.
TEST_F(HostileFiles, SongThatNeverEnds) {
    image::ModuleDesc d;
    d.title = "endless";
    d.trackLength = 1;
    d.tracks = {{}, {image::Row{.note = 25, .instrument = 1, .command = 0xB, .param = 0x09, .param2 = 0x01}}};
    d.positions = {{{1, 0}, {0, 0}, {0, 0}, {0, 0}}, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}};
    image::InstrumentDesc saw;
    saw.script = {image::ScriptLine{.waveform = 2}};
    d.instruments = {saw};
    const fs::path module = write("endless.hvl", image::writeImage(d));
    const fs::path raw = dir_ / "out.raw";
    const Outcome refused = render(module, raw, {"--raw"});
    expectCleanFailure(refused, module.string(), {"endless.hvl"}, "does not end within 6:");
    EXPECT_NE(refused.err.find("give the length to render with --blocks N"), std::string::npos) << refused.err;
    const Outcome fixed = render(module, raw, {"--raw", "--blocks", "100"});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fs::file_size(raw), 100 * kBlockBytes);
}

}  // namespace
}  // namespace tickplay
