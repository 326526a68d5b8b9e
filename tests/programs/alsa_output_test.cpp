// The ALSA backend end to end, on a machine without a sound card: the test's own ALSA
// configuration (ALSA_CONFIG_PATH) makes the default PCM a file tap over a null device, which
// takes the stream at once and byte for byte; the file must equal the capture.

#include <dlfcn.h>
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "data/song_image.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace tickplay {
namespace {

constexpr double kRunSeconds = 60;
const std::string kProgram = TICKPLAY_BINARY_DIR "/tickplay";

bool haveLibasound() {
    void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

class AlsaOutput : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!haveLibasound()) GTEST_SKIP() << "libasound.so.2 is not installed";
    }
    test::ProcessOptions tickplay(const std::string& config, std::vector<std::string> args, const char* output) {
        test::ProcessOptions options;
        options.args = {kProgram};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.workingDirectory = dir_.path();
        options.environment = {{"TICKPLAY_OUTPUT", output}, {"ALSA_CONFIG_PATH", dir_.file(config)}};
        return options;
    }
    void writeTapConfig() {
        ASSERT_TRUE(
            test::writeWholeFile(dir_.file("tap.conf"), "pcm.!default { type file slave.pcm { type null } file \"" +
                                                            dir_.file("OUT.raw") + "\" format \"raw\" }\n"));
    }
    void writeEmptyConfig() { ASSERT_TRUE(test::writeWholeFile(dir_.file("none.conf"), "")); }

    test::TempDir dir_;
};

// The whole song reaches the device, the last blocks included: they play out before the close.
TEST_P(AlsaOutput, DeviceGetsExactlyTheCapture) {
    writeTapConfig();
    test::ProcessResult run = test::runProcess(tickplay("tap.conf", {"out.wav"}, GetParam()), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Saving to wav 'out.wav'\n" + std::string(kSongBanner));
    test::WavFile wav = test::readWav(dir_.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    std::string played;
    ASSERT_TRUE(test::readWholeFile(dir_.file("OUT.raw"), &played));
    EXPECT_EQ(played.size(), wav.samples.size());
    EXPECT_TRUE(played == wav.samples) << "the device got other bytes than the capture";
}

TEST_P(AlsaOutput, NoDeviceWithoutCaptureIsAFailureInOurWordsOnly) {
    writeEmptyConfig();
    test::ProcessResult run = test::runProcess(tickplay("none.conf", {}, GetParam()), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\n");
    EXPECT_EQ(run.err.rfind("tickplay: no sound device", 0), 0u) << run.err;
    // With auto the reason says how to go on.
    if (std::string(GetParam()) == "auto") {
        EXPECT_NE(run.err.find("--device silent"), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Choice, AlsaOutput, ::testing::Values("alsa", "auto"),
                         [](const ::testing::TestParamInfo<const char*>& each) { return std::string(each.param); });

class AlsaFallback : public AlsaOutput {};

// With `auto`, a capture is still made without a sound device, at full speed since nobody
// hears it, and it says so.
TEST_F(AlsaFallback, AutoWithoutDeviceCapturesAtFullSpeed) {
    writeEmptyConfig();
    test::ProcessResult run = test::runProcess(tickplay("none.conf", {"out.wav"}, "auto"), kRunSeconds);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find("ALSA lib"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("capturing at full speed without sound"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    test::WavFile wav = test::readWav(dir_.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    std::string rendered;
    test::ProcessOptions render;
    render.args = {TICKPLAY_BINARY_DIR "/tickplay-render", TICKPLAY_BINARY_DIR "/song.hvl", dir_.file("render.wav")};
    ASSERT_EQ(test::runProcess(render, kRunSeconds).exitCode, 0);
    ASSERT_TRUE(test::readWholeFile(dir_.file("render.wav"), &rendered));
    std::string captured;
    ASSERT_TRUE(test::readWholeFile(dir_.file("out.wav"), &captured));
    EXPECT_TRUE(captured == rendered) << "the capture is not the whole song";
}

TEST_F(AlsaFallback, ExplicitAlsaWithoutDeviceDoesNotFallBack) {
    writeEmptyConfig();
    test::ProcessResult run = test::runProcess(tickplay("none.conf", {"out.wav"}, "alsa"), kRunSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\n");
    EXPECT_FALSE(test::fileExists(dir_.file("out.wav")));
    EXPECT_FALSE(test::fileExists(dir_.file("w.tmp")));
}

}  // namespace
}  // namespace tickplay
