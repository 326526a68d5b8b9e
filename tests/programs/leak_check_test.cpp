// The programs under a memory checker, on their success and their failure paths: no leak, no
// invalid access, no read of uninitialised memory. The Release build runs them under valgrind;
// in the sanitizer build they carry AddressSanitizer and LeakSanitizer themselves (valgrind
// cannot run them there) and the same cases run with leak detection on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define TICKPLAY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TICKPLAY_UNDER_ASAN 1
#endif
#endif

namespace tickplay {
namespace {

const std::string kBinaryDir = TICKPLAY_BINARY_DIR;
const std::string kSong = kBinaryDir + "/song.hvl";  // the carried song, copied out by the build
// valgrind's verdict gets its own exit status, so that it cannot pass for the program's own 1.
constexpr int kCheckerFound = 99;
constexpr double kTimeLimit = 300;

struct CheckCase {
    const char* name;
    std::vector<std::string> args;  // args[0]: tickplay or tickplay-render; "{dir}" is the test's directory
    bool fastOutput;                // TICKPLAY_OUTPUT=fast
    int exitCode;                   // the program's own status on this path
};

const CheckCase kCases[] = {
    {"PlayerCaptures", {"tickplay", "{dir}/out.wav"}, true, 0},
    {"PlayerWithoutCapture", {"tickplay"}, true, 0},
    {"PlayerCaptureIntoMissingDirectory", {"tickplay", "{dir}/missing/out.wav"}, true, 1},
    {"RenderWav", {"tickplay-render", "--quiet", kSong, "{dir}/out.wav"}, false, 0},
    {"RenderRawTwoLoopsFaded",
     {"tickplay-render", "--quiet", "--raw", "--loops", "2", "--fade", "1", kSong, "-"},
     false,
     0},
    {"RenderTruncatedImage", {"tickplay-render", "--quiet", "{dir}/short.hvl", "{dir}/out.wav"}, false, 1},
    {"RenderToFullDevice", {"tickplay-render", "--quiet", kSong, "/dev/full"}, false, 1},
};

std::string expand(const std::string& arg, const std::string& dir) {
    const std::string marker = "{dir}";
    const size_t at = arg.find(marker);
    return at == std::string::npos ? arg : arg.substr(0, at) + dir + arg.substr(at + marker.size());
}

#ifndef TICKPLAY_UNDER_ASAN
// The full path of a program on PATH, or "" (the child is started with execv).
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
#endif

class LeakCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LeakCheck, CleanUnderTheChecker) {
    const CheckCase& c = GetParam();
    ASSERT_TRUE(test::fileExists(kSong)) << kSong;
    test::TempDir dir;
    std::string song;
    ASSERT_TRUE(test::readWholeFile(kSong, &song));
    ASSERT_TRUE(test::writeWholeFile(dir.file("short.hvl"), song.substr(0, song.size() / 2)));

    test::ProcessOptions options;
    options.workingDirectory = dir.path();  // the player's temporary capture file lands here
    if (c.fastOutput) options.environment.push_back({"TICKPLAY_OUTPUT", "fast"});
    const std::string program = kBinaryDir + "/" + c.args[0];
    const std::string report = dir.file("checker.log");
#ifdef TICKPLAY_UNDER_ASAN
    options.environment.push_back({"ASAN_OPTIONS", "detect_leaks=1:exitcode=" + std::to_string(kCheckerFound)});
    options.environment.push_back({"LSAN_OPTIONS", "exitcode=" + std::to_string(kCheckerFound)});
    options.args = {program};
#else
    const std::string valgrind = findOnPath("valgrind");
    if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
    options.args = {valgrind,
                    "-q",
                    "--error-exitcode=" + std::to_string(kCheckerFound),
                    "--leak-check=full",
                    "--show-leak-kinds=definite,indirect,possible",
                    "--errors-for-leak-kinds=definite,indirect,possible",
                    "--track-origins=yes",
                    "--log-file=" + report,
                    program};
#endif
    for (size_t i = 1; i < c.args.size(); ++i) options.args.push_back(expand(c.args[i], dir.path()));

    const test::ProcessResult r = test::runProcess(options, kTimeLimit);
    ASSERT_FALSE(r.timedOut);
    std::string log;
    test::readWholeFile(report, &log);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << log;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(log, "") << "the checker reported:\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, LeakCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace tickplay
