// The ALSA backend against a real clock: a PulseAudio server of the test's own with a null sink
// consumes the stream in real time behind the same file tap, so writes block, the playback
// thread waits for room, and a stop has to drop sound the device still holds. Skipped where
// PulseAudio or ALSA's pulse plugin is not installed.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace tickplay {
namespace {

// A player carrying a 7-second song (tests/data/vectors/v301.hvl), so the real-time runs are short.
const std::string kProgram = TICKPLAY_BINARY_DIR "/tests/tickplay-short";
const std::string kBanner = "Short test song (v301)\ncarried by the real-time sound tests\n";
constexpr double kRunSeconds = 60;  // the 7-second song in real time, with room for a slow start
const char* const kPulseServer = "/usr/bin/pulseaudio";
const char* const kPulsePlugin = "/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so";

class AlsaOnPulse : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kPulseServer, X_OK) != 0 || access(kPulsePlugin, R_OK) != 0)
            GTEST_SKIP() << "PulseAudio or ALSA's pulse plugin is not installed";
        socket_ = dir_.file("pulse.socket");
        test::ProcessOptions server;
        server.args = {kPulseServer,
                       "-n",
                       "--daemonize=no",
                       "--exit-idle-time=-1",
                       "--log-target=stderr",
                       "-L",
                       "module-null-sink sink_name=quiet",
                       "-L",
                       "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
        server.environment = {{"HOME", dir_.path()}, {"XDG_RUNTIME_DIR", dir_.path()}};
        server_ = std::make_unique<test::ChildProcess>(server);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (access(socket_.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(access(socket_.c_str(), F_OK), 0) << "the PulseAudio server did not start";
        std::string config = "pcm_type.pulse { lib \"" + std::string(kPulsePlugin) + "\" }\n" +
                             "pcm.!default { type file slave.pcm { type pulse } file \"" + dir_.file("OUT.raw") +
                             "\" format \"raw\" }\n";
        ASSERT_TRUE(test::writeWholeFile(dir_.file("pulse.conf"), config));
    }
    void TearDown() override {
        if (server_) {
            server_->sendSignal(SIGTERM);
            server_->finish(30);
        }
    }
    test::ProcessOptions tickplay() {
        test::ProcessOptions options;
        options.args = {kProgram, "out.wav"};
        options.workingDirectory = dir_.path();
        options.environment = {{"TICKPLAY_OUTPUT", "alsa"},
                               {"ALSA_CONFIG_PATH", dir_.file("pulse.conf")},
                               {"PULSE_SERVER", "unix:" + socket_},
                               {"HOME", dir_.path()},
                               {"XDG_RUNTIME_DIR", dir_.path()}};
        return options;
    }
    std::string played() {
        std::string bytes;
        test::readWholeFile(dir_.file("OUT.raw"), &bytes);
        return bytes;
    }

    test::TempDir dir_;
    std::string socket_;
    std::unique_ptr<test::ChildProcess> server_;
};

TEST_F(AlsaOnPulse, SongEndPlaysEveryBlockOut) {
    test::ProcessResult run = test::runProcess(tickplay(), kRunSeconds);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    test::WavFile wav = test::readWav(dir_.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_TRUE(played() == wav.samples) << "the device did not get the whole capture";
}

TEST_F(AlsaOnPulse, CtrlCStopsTheDeviceWithACompleteCapture) {
    test::ChildProcess child(tickplay());
    ASSERT_TRUE(child.waitForOutput(kBanner, kRunSeconds));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the real-time part
    child.sendSignal(SIGINT);
    child.finish(kRunSeconds);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.endedBySignal(), SIGINT);
    EXPECT_EQ(child.out, "Saving to wav 'out.wav'\n" + std::string(kBanner) + "aborted\n");
    test::WavFile wav = test::readWav(dir_.file("out.wav"));
    ASSERT_TRUE(wav.valid) << wav.problem;
    EXPECT_GE(wav.samples.size(), 8u * 3528u);
    // What reached the device is the start of the capture; the rest was dropped at the stop.
    std::string device = played();
    EXPECT_LE(device.size(), wav.samples.size());
    EXPECT_TRUE(wav.samples.compare(0, device.size(), device) == 0);
}

}  // namespace
}  // namespace tickplay
