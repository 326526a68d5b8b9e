// The carried song: the bytes built into the program, the copy beside it, the banner, and the
// build-time check that refuses an image the loader rejects.

#include <string>

#include <gtest/gtest.h>

#include "data/song_image.h"
#include "engine/module/song.h"
#include "engine/waves/wave_bank.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

// Checks the song built into the program, both directly and through the separate checker program.
// The direct tests compare the bytes with the song.hvl in the build directory, load them and look
// at the banner's shape. The other two run the checker with an image path and a stamp path, and
// judge it by its exit code, its error output and whether the stamp exists.
const std::string kChecker = TICKPLAY_BINARY_DIR "/tickplay-songcheck";

TEST(SongEmbedding, CarriedBytesAreTheImageBesideTheProgram) {
    std::string copy;
    ASSERT_TRUE(test::readWholeFile(TICKPLAY_BINARY_DIR "/song.hvl", &copy));
    ASSERT_EQ(copy.size(), kSongImageLength);
    // The length is passed because an image may hold zero bytes, which would end a plain C string
    // early.
    EXPECT_EQ(copy, std::string(reinterpret_cast<const char*>(kSongImage), kSongImageLength));
    EXPECT_EQ(copy.compare(0, 3, "HVL"), 0);
}

TEST(SongEmbedding, CarriedImageLoads) {
    buildWaveBank();
    LoadError error = LoadError::None;
    Song* song = loadSong(kSongImage, kSongImageLength, kOutputRate, &error);
    EXPECT_NE(song, nullptr) << loadErrorText(error);
    freeSong(song);
}

TEST(SongEmbedding, BannerIsTwoLines) {
    std::string banner = kSongBanner;
    // Must hold before back() is called below, which is undefined on an empty string.
    ASSERT_FALSE(banner.empty());
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_EQ(banner.find("\n\n"), std::string::npos);
}

TEST(SongEmbedding, CheckerRefusesARejectedImageWithTheReason) {
    test::TempDir dir;
    std::string image(reinterpret_cast<const char*>(kSongImage), 20);  // the header alone
    ASSERT_TRUE(test::writeWholeFile(dir.file("cut.hvl"), image));
    test::ProcessOptions options;
    options.args = {kChecker, dir.file("cut.hvl"), dir.file("stamp")};
    test::ProcessResult run = test::runProcess(options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("rejected by the loader"), std::string::npos) << run.err;
    // A stamp left after a refusal would make the image look checked to a build step that goes by
    // that file.
    EXPECT_FALSE(test::fileExists(dir.file("stamp")));
}

TEST(SongEmbedding, CheckerAcceptsTheCarriedImage) {
    test::TempDir dir;
    test::ProcessOptions options;
    options.args = {kChecker, TICKPLAY_BINARY_DIR "/song.hvl", dir.file("stamp")};
    test::ProcessResult run = test::runProcess(options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(test::fileExists(dir.file("stamp")));
}

}  // namespace
}  // namespace tickplay
