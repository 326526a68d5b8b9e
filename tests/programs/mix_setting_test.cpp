// TICKPLAY_MIX end to end: every program refuses an unknown name and a path this processor
// cannot run with one line and exit status 1, before it plays or writes anything; each path
// it can run renders the same WAV bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mixer/mix_path.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

// Starts the programs as child processes with the mix setting in their environment and judges them
// by exit status, output streams and the files they leave. The names come from mixPaths(), divided
// by supported(): unsupported ones must be refused like invented names, supported ones must
// reproduce the "scalar" rendering byte for byte. Which cases run therefore depends on the
// processor.
const std::string kBinaryDir = TICKPLAY_BINARY_DIR;
const std::string kModule = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/v317.hvl";

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome runWith(const std::string& setting, std::vector<std::string> args) {
    test::ProcessOptions options;
    options.args = std::move(args);
    options.environment = {{kMixPathVariable, setting}};
    test::ChildProcess child(options);
    // EXPECT, since the ASSERT macros can be used only in functions that return void.
    EXPECT_TRUE(child.started()) << options.args[0];
    const int status = child.finish(60);
    return {status, child.out, child.err};
}

// A path listed but not run by this processor (on x86-64 neon, on ARM64 sse2, avx2 and avx512).
std::vector<std::string> refusedNames() {
    // Near misses of real names: matching is exact in case and in trailing spaces.
    std::vector<std::string> names = {"bogus", "AVX2", "auto "};
    for (const MixPath* path : mixPaths()) {
        if (!path->supported()) names.push_back(path->name);
    }
    return names;
}

TEST(MixSetting, RefusedByEveryProgram) {
    test::TempDir dir;
    for (const std::string& name : refusedNames()) {
        const std::string wav = dir.file("out.wav");
        // The third is a test binary. It is asked to list its tests, which would print to stdout,
        // so the empty output expected below shows that the refusal comes first.
        const std::vector<std::vector<std::string>> programs = {
            {kBinaryDir + "/tickplay-render", "--quiet", kModule, wav},
            {kBinaryDir + "/tickplay", wav},
            {kBinaryDir + "/tests/channel_mute_test", "--gtest_list_tests"},
        };
        for (const auto& args : programs) {
            const Outcome run = runWith(name, args);
            EXPECT_EQ(run.status, 1) << args[0] << " with " << name;
            EXPECT_EQ(run.out, "") << args[0] << " with " << name;
            // Needed before the next check: on empty text find gives npos and size() - 1 wraps to
            // the same value, so "one line" would pass.
            ASSERT_FALSE(run.err.empty()) << args[0] << " with " << name;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            EXPECT_NE(run.err.find("TICKPLAY_MIX=" + name + ":"), std::string::npos) << run.err;
            EXPECT_FALSE(test::fileExists(wav)) << args[0] << " with " << name << " wrote its file";
        }
    }
}

TEST(MixSetting, EverySupportedPathRendersTheSameBytes) {
    test::TempDir dir;
    std::string reference;
    const Outcome plain =
        runWith("scalar", {kBinaryDir + "/tickplay-render", "--quiet", kModule, dir.file("scalar.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_TRUE(test::readWholeFile(dir.file("scalar.wav"), &reference));
    // An empty setting must be accepted, just as "auto" is.
    std::vector<std::string> names = {"auto", ""};
    for (const MixPath* path : mixPaths()) {
        if (path->supported()) names.push_back(path->name);
    }
    for (const std::string& name : names) {
        const std::string wav = dir.file("path-" + name + ".wav");
        const Outcome run = runWith(name, {kBinaryDir + "/tickplay-render", "--quiet", kModule, wav});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        std::string bytes;
        ASSERT_TRUE(test::readWholeFile(wav, &bytes));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole WAV files.
        EXPECT_TRUE(bytes == reference) << "TICKPLAY_MIX=" << name << " renders other bytes";
    }
}

}  // namespace
}  // namespace tickplay
