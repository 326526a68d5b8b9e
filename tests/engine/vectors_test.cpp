// The reference renders in tests/data/vectors: fourteen module images with the SHA-256 of every
// block an independent model renders for them, and a trace of the first 200 ticks. Each image
// must match block for block and line for line. On a mismatch the first differing trace line
// (with the fields that differ) and the first differing block are reported, which together
// name the tick and the field where the replay or the mixer went wrong. To diff by hand:
//   build/tickplay-render --trace 200 tests/data/vectors/vNNN.hvl - | diff - tests/data/vectors/vNNN.trace

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/mixer/mix_path.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/files.h"
#include "support/sha256.h"
#include "tools/render/replay_trace.h"

namespace tickplay {
namespace {

constexpr uint32_t kTraceTicks = 200;
constexpr size_t kBlockListLimit = 1500;  // the lists stop here for songs that run longer
constexpr size_t kMinBlocks = 8;

const std::string kVectorDir = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/";

// The lines of a text file, without comment lines.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

// "per: 122 expected, 123 ours; ph: ..." for the key=value fields that differ.
std::string differingFields(const std::string& expected, const std::string& ours) {
    std::istringstream a(expected), b(ours);
    std::string fa, fb, report;
    while (a >> fa && b >> fb) {
        if (fa == fb) continue;
        const size_t eq = fa.find('=');
        const std::string key = fa.substr(0, eq);
        const std::string valueOurs = fb.find('=') == std::string::npos ? fb : fb.substr(fb.find('=') + 1);
        report += (report.empty() ? "" : "; ") + key + ": " + fa.substr(eq + 1) + " expected, " + valueOurs + " ours";
    }
    return report;
}

// Each image on each mixing path: the scalar path and the vector path must both match.
class ReferenceVectors : public ::testing::TestWithParam<std::tuple<const char*, const MixPath*>> {
protected:
    static void SetUpTestSuite() { buildWaveBank(); }

    void SetUp() override {
        if (!std::get<1>(GetParam())->supported()) GTEST_SKIP() << "processor lacks this mixing path";
        pinMixPath(std::get<1>(GetParam()));
    }
    void TearDown() override { pinMixPath(nullptr); }

    static const char* name() { return std::get<0>(GetParam()); }

    SongPtr load() {
        const std::vector<uint8_t> image = test::readBytes(kVectorDir + name() + ".hvl");
        EXPECT_FALSE(image.empty()) << "missing image " << name() << ".hvl";
        LoadError error = LoadError::None;
        SongPtr song(loadSong(image, kOutputRate, &error));
        EXPECT_NE(song, nullptr) << name() << " rejected: " << loadErrorText(error);
        return song;
    }
};

TEST_P(ReferenceVectors, MatchesTraceAndEveryBlock) {
    const std::vector<std::string> expectedTrace = readLines(kVectorDir + name() + ".trace");
    const std::vector<std::string> expectedBlocks = readLines(kVectorDir + name() + ".sha256");
    ASSERT_FALSE(expectedTrace.empty());
    ASSERT_GE(expectedBlocks.size(), kMinBlocks);

    {
        SongPtr song = load();
        ASSERT_NE(song, nullptr);
        std::vector<std::string> ours;
        traceTicks(song.get(), kTraceTicks, [&](const std::string& line) { ours.push_back(line); });
        EXPECT_EQ(ours.size(), expectedTrace.size()) << "trace lines";
        for (size_t i = 0; i < ours.size() && i < expectedTrace.size(); ++i) {
            if (ours[i] == expectedTrace[i]) continue;
            ADD_FAILURE() << name() << ": first differing trace line " << i + 2 << " (header is line 1)\n"
                          << "  expected: " << expectedTrace[i] << "\n"
                          << "  ours:     " << ours[i] << "\n"
                          << "  differs:  " << differingFields(expectedTrace[i], ours[i]);
            break;
        }
    }

    SongPtr song = load();
    ASSERT_NE(song, nullptr);
    uint8_t block[kBlockBytes];
    bool endedEarly = false;
    for (size_t b = 0; b < expectedBlocks.size(); ++b) {
        renderBlock(song.get(), block);
        const std::string ours = testing::sha256Hex(block, kBlockBytes);
        if (ours != expectedBlocks[b]) {
            ADD_FAILURE() << name() << ": first differing block " << b + 1 << " of " << expectedBlocks.size()
                          << " (ticks " << b * song->speedMultiplier + 1 << ".." << (b + 1) * song->speedMultiplier
                          << ")\n  expected: " << expectedBlocks[b] << "\n  ours:     " << ours;
            return;
        }
        if (b + 1 < expectedBlocks.size() && b + 1 >= kMinBlocks && song->songEnded != 0) endedEarly = true;
    }
    // The lists stop with the block in which the song reports its end (or at the limit).
    EXPECT_FALSE(endedEarly) << "the song ended before block " << expectedBlocks.size();
    if (expectedBlocks.size() < kBlockListLimit) {
        EXPECT_NE(song->songEnded, 0) << "the song did not end in block " << expectedBlocks.size();
    }
}

const char* const kImages[] = {"v301", "v302", "v303", "v305", "v306", "v309", "v310",
                               "v313", "v317", "v319", "v325", "v328", "v329", "v338"};

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceVectors,
                         ::testing::Combine(::testing::ValuesIn(kImages), ::testing::ValuesIn(mixPaths())),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, const MixPath*>>& each) {
                             return std::string(std::get<0>(each.param)) + "_" + std::get<1>(each.param)->name;
                         });

// The hash itself, on the standard test messages.
TEST(Sha256, KnownDigests) {
    const std::string abc = "abc";
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(testing::sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(testing::sha256Hex(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(testing::sha256Hex(reinterpret_cast<const uint8_t*>(twoBlocks.data()), twoBlocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::vector<uint8_t> million(1000000, 'a');
    EXPECT_EQ(testing::sha256Hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace tickplay
