// tickplay-pack and the packed player end to end: a packed copy plays and captures exactly what a
// player built with that song carries, repacking replaces the packed song, a damaged packed file
// is refused with its reason, and tickplay-pack refuses bad input before writing anything.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/packed_song.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

constexpr double kRunSeconds = 60;
const std::string kPack = TICKPLAY_BINARY_DIR "/tickplay-pack";
const std::string kPlayer = TICKPLAY_BINARY_DIR "/tickplay";
// A player built around the short song and its banner, as -DTICKPLAY_SONG builds one.
const std::string kShortPlayer = TICKPLAY_BINARY_DIR "/tests/tickplay-short";
const std::string kShortSong = TICKPLAY_TEST_DATA_DIR "/vectors/v301.hvl";
const std::string kShortBanner = TICKPLAY_TEST_DATA_DIR "/short_song_banner.txt";
const std::string kTune = TICKPLAY_BINARY_DIR "/song.hvl";

test::ProcessResult pack(std::vector<std::string> args) {
    test::ProcessOptions options;
    options.args = {kPack};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return test::runProcess(options, kRunSeconds);
}

// Runs a player with the fast output, capturing to out.wav in `dir`.
test::ProcessResult capture(const std::string& player, const test::TempDir& dir) {
    test::ProcessOptions options;
    options.args = {player, "out.wav"};
    options.workingDirectory = dir.path();
    options.environment = {{"TICKPLAY_OUTPUT", "fast"}};
    return test::runProcess(options, kRunSeconds);
}

std::string contentOf(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(test::readWholeFile(path, &bytes)) << path;
    return bytes;
}

std::vector<std::string> filesIn(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The short song packed into the player that carries the tune.
std::string packShortSong(const test::TempDir& dir, const std::string& name = "packed") {
    test::ProcessResult run = pack({"--banner", kShortBanner, kShortSong, dir.file(name)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return dir.file(name);
}

TEST(PackedPlayer, CapturesWhatAPlayerBuiltWithTheSongCaptures) {
    test::TempDir packedDir, builtDir;
    const std::string packed = packShortSong(packedDir);
    test::ProcessResult fromPacked = capture(packed, packedDir);
    test::ProcessResult fromBuilt = capture(kShortPlayer, builtDir);
    ASSERT_EQ(fromBuilt.exitCode, 0) << fromBuilt.err;
    EXPECT_EQ(fromPacked.exitCode, 0) << fromPacked.err;
    EXPECT_EQ(fromPacked.out, fromBuilt.out);
    EXPECT_EQ(fromPacked.err, "");
    const std::string wav = contentOf(packedDir.file("out.wav"));
    EXPECT_GT(wav.size(), 44u);
    EXPECT_TRUE(wav == contentOf(builtDir.file("out.wav"))) << "the packed player's capture differs";
}

TEST(PackedPlayer, DefaultBannerNamesTheSongFile) {
    test::TempDir dir;
    ASSERT_EQ(pack({kShortSong, dir.file("packed")}).exitCode, 0);
    test::ProcessResult run = capture(dir.file("packed"), dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Saving to wav 'out.wav'\nv301.hvl\npacked into this copy of tickplay\n");
}

// The copy is the player's bytes but for its pack state, then the image, the banner and the
// trailer; the default player is the tickplay beside tickplay-pack; a packed player given as the
// player gives up its packed song, so packing again gives the same bytes.
TEST(PackedPlayer, LayoutAndRepacking) {
    test::TempDir dir;
    const std::string first = contentOf(packShortSong(dir, "first"));
    ASSERT_EQ(pack({"--player", kPlayer, "--banner", kShortBanner, kShortSong, dir.file("named")}).exitCode, 0);
    EXPECT_TRUE(contentOf(dir.file("named")) == first);

    const std::string player = contentOf(kPlayer);
    const std::string image = contentOf(kShortSong), banner = contentOf(kShortBanner);
    ASSERT_EQ(first.size(), player.size() + image.size() + banner.size() + kPackTrailerBytes);
    size_t differing = 0;
    for (size_t i = 0; i < player.size(); ++i) differing += player[i] != first[i];
    EXPECT_EQ(differing, 1u) << "only the pack state differs from the player";
    EXPECT_EQ(first.compare(player.size(), image.size(), image), 0);
    EXPECT_EQ(first.compare(player.size() + image.size(), banner.size(), banner), 0);

    ASSERT_EQ(pack({"--player", dir.file("first"), kTune, dir.file("second")}).exitCode, 0);
    ASSERT_EQ(pack({"--player", dir.file("second"), "--banner", kShortBanner, kShortSong, dir.file("third")}).exitCode,
              0);
    EXPECT_TRUE(contentOf(dir.file("third")) == first);
}

// The pack state is looked for in a packed copy's own executable only: a banner holding the
// tag's text, state byte and all, leaves the copy packable again, and its song replaced.
TEST(PackedPlayer, BannerHoldingThePackTagIsRepacked) {
    test::TempDir dir;
    for (const char state : {kStateBuiltIn, kStatePacked}) {
        SCOPED_TRACE(state);
        const std::string banner = std::string(kPackStateTag) + state + " in the banner\nsecond line\n";
        ASSERT_TRUE(test::writeWholeFile(dir.file("banner.txt"), banner));
        ASSERT_EQ(pack({"--banner", dir.file("banner.txt"), kTune, dir.file("tagged")}).exitCode, 0);
        test::ProcessResult again =
            pack({"--player", dir.file("tagged"), "--banner", kShortBanner, kShortSong, dir.file("repacked")});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_TRUE(contentOf(dir.file("repacked")) == contentOf(packShortSong(dir, "direct")));
    }
}

// A new copy is executable wherever it may be read; a replaced one keeps its mode, made executable.
TEST(PackedPlayer, OutputIsExecutable) {
    test::TempDir dir;
    const mode_t saved = umask(022);
    packShortSong(dir, "new");
    ASSERT_TRUE(test::writeWholeFile(dir.file("old"), "an older copy"));
    ASSERT_EQ(chmod(dir.file("old").c_str(), 0600), 0);
    packShortSong(dir, "old");
    umask(saved);
    EXPECT_EQ(modeOf(dir.file("new")), 0755u);
    EXPECT_EQ(modeOf(dir.file("old")), 0700u);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"new", "old"}));
}

// Where the parts of a packed file lie, from its trailer.
struct PackedParts {
    std::string bytes;
    size_t imageAt = 0;
    size_t bannerAt = 0;
    size_t trailerAt = 0;
};

PackedParts partsOf(const std::string& path) {
    PackedParts p;
    p.bytes = contentOf(path);
    p.trailerAt = p.bytes.size() - kPackTrailerBytes;
    p.bannerAt = p.trailerAt - contentOf(kShortBanner).size();
    p.imageAt = p.bannerAt - contentOf(kShortSong).size();
    return p;
}

// Replaces the image and banner and writes a trailer that fits them, checksum and all.
void repack(PackedParts* p, const std::string& image, const std::string& banner) {
    std::string program = p->bytes.substr(0, p->imageAt);
    PackTrailer trailer{program.size(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(banner.size()),
                        packChecksum(reinterpret_cast<const uint8_t*>(banner.data()), banner.size(),
                                     packChecksum(reinterpret_cast<const uint8_t*>(image.data()), image.size())),
                        kPackFormat};
    uint8_t bytes[kPackTrailerBytes];
    encodePackTrailer(trailer, bytes);
    p->bytes = program + image + banner + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

struct DamageCase {
    const char* name;
    std::function<void(PackedParts*)> damage;
    const char* reason;  // part of the message on standard error
};

const DamageCase kDamageCases[] = {
    {"ImageByte", [](PackedParts* p) { p->bytes[p->imageAt + 100] ^= 0x01; }, "checksum does not match"},
    {"BannerByte", [](PackedParts* p) { p->bytes[p->bannerAt] ^= 0x20; }, "checksum does not match"},
    {"ChecksumField", [](PackedParts* p) { p->bytes[p->trailerAt + 16] ^= '\x80'; }, "checksum does not match"},
    {"CutByOneByte", [](PackedParts* p) { p->bytes.pop_back(); }, "missing from the end of the program file"},
    {"TrailerCutOff", [](PackedParts* p) { p->bytes.resize(p->trailerAt); },
     "missing from the end of the program file"},
    {"SongCutOff", [](PackedParts* p) { p->bytes.resize(p->imageAt); }, "missing from the end of the program file"},
    {"ByteAppended", [](PackedParts* p) { p->bytes.push_back('\n'); }, "missing from the end of the program file"},
    {"ImageLengthField", [](PackedParts* p) { ++p->bytes[p->trailerAt + 8]; }, "not as long as its packed song says"},
    {"ProgramLengthField", [](PackedParts* p) { ++p->bytes[p->trailerAt]; }, "not as long as its packed song says"},
    {"ImageLengthZero", [](PackedParts* p) { std::fill_n(p->bytes.begin() + long(p->trailerAt) + 8, 4, '\0'); },
     "image length is out of range"},
    {"BannerLengthHuge", [](PackedParts* p) { p->bytes[p->trailerAt + 15] = '\x7F'; }, "banner length is out of range"},
    {"FormatField", [](PackedParts* p) { p->bytes[p->trailerAt + 20] = 2; }, "a format this player does not read"},
    {"ImageRejectedByTheLoader",
     [](PackedParts* p) { repack(p, contentOf(kShortSong).substr(0, 20), contentOf(kShortBanner)); },
     "the packed song is rejected: "},
    {"BannerOfThreeLines", [](PackedParts* p) { repack(p, contentOf(kShortSong), "one\ntwo\nthree\n"); },
     "exactly two lines"},
};

class DamagedPackedPlayer : public ::testing::TestWithParam<DamageCase> {};

// Refused at start-up, before any file is made: never a silent fall-back to the built-in song.
TEST_P(DamagedPackedPlayer, IsRefusedWithTheReason) {
    const DamageCase& c = GetParam();
    test::TempDir dir;
    PackedParts parts = partsOf(packShortSong(dir));
    c.damage(&parts);
    ASSERT_TRUE(test::writeWholeFile(dir.file("packed"), parts.bytes));
    ASSERT_EQ(chmod(dir.file("packed").c_str(), 0755), 0);
    test::ProcessResult run = capture(dir.file("packed"), dir);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ":-(\n");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"packed"});
    // tickplay-pack refuses it as a player too, unless the damage is in the song alone.
    if (run.err.find("checksum") == std::string::npos && run.err.find("rejected") == std::string::npos &&
        run.err.find("two lines") == std::string::npos) {
        EXPECT_EQ(pack({"--player", dir.file("packed"), kShortSong, dir.file("again")}).exitCode, 1);
        EXPECT_FALSE(test::fileExists(dir.file("again")));
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedPackedPlayer, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& each) { return each.param.name; });

// A plain player ignores whatever follows its executable: only the pack state, set by
// tickplay-pack, makes it read its file, so a plain player does no extra work at start-up.
TEST(PackedPlayer, PlainPlayerIgnoresATrailerItWasNotPackedWith) {
    test::TempDir dir, plainDir;
    PackedParts parts = partsOf(packShortSong(dir));
    const std::string player = contentOf(kPlayer);
    ASSERT_TRUE(test::writeWholeFile(dir.file("appended"), player + parts.bytes.substr(parts.imageAt)));
    ASSERT_EQ(chmod(dir.file("appended").c_str(), 0755), 0);
    test::ProcessResult appended = capture(dir.file("appended"), dir);
    test::ProcessResult plain = capture(kPlayer, plainDir);
    EXPECT_EQ(appended.exitCode, 0) << appended.err;
    EXPECT_EQ(appended.out, plain.out);
    EXPECT_TRUE(contentOf(dir.file("out.wav")) == contentOf(plainDir.file("out.wav")));
}

struct PackRefusal {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's directory
    int exitCode;
    const char* reason;
};

const PackRefusal kPackRefusals[] = {
    {"NoOperands", {}, 2, "missing SONG and OUTPUT"},
    {"NoOutput", {"@/song.hvl"}, 2, "missing OUTPUT"},
    {"ThreeOperands", {"@/song.hvl", "@/out", "@/more"}, 2, "unexpected argument"},
    {"UnknownOption", {"--fast", "@/song.hvl", "@/out"}, 2, "unknown option '--fast'"},
    {"PlayerWithoutValue", {"@/song.hvl", "@/out", "--player"}, 2, "needs a value"},
    {"StandardOutput", {"@/song.hvl", "-"}, 2, "OUTPUT must be a file"},
    {"MissingSong", {"@/none.hvl", "@/out"}, 1, "cannot open"},
    {"NotAModule", {"@/text.txt", "@/out"}, 1, "not a module image"},
    {"SongRejected", {"@/cut.hvl", "@/out"}, 1, "rejected by the loader"},
    {"BannerOfOneLine", {"--banner", "@/one-line.txt", "@/song.hvl", "@/out"}, 1, "exactly two lines"},
    {"BannerOfThreeLines", {"--banner", "@/three-lines.txt", "@/song.hvl", "@/out"}, 1, "exactly two lines"},
    {"BannerOver1024Bytes", {"--banner", "@/long.txt", "@/song.hvl", "@/out"}, 1, "too large (more than 1024 bytes)"},
    {"PlayerIsNotTickplay",
     {"--player", TICKPLAY_BINARY_DIR "/tickplay-render", "@/song.hvl", "@/out"},
     1,
     "not a tickplay player"},
    {"PlayerIsThePacker",
     {"--player", TICKPLAY_BINARY_DIR "/tickplay-pack", "@/song.hvl", "@/out"},
     1,
     "not a tickplay player"},
    {"OutputIsTheSong", {"@/song.hvl", "@/song.hvl"}, 1, "is also an input"},
    {"OutputIsTheBanner", {"--banner", "@/banner.txt", "@/song.hvl", "@/banner.txt"}, 1, "is also an input"},
    {"OutputIsThePlayer", {"--player", "@/player", "@/song.hvl", "@/player"}, 1, "is also an input"},
    {"OutputInAMissingDirectory", {"@/song.hvl", "@/nodir/out"}, 1, "cannot create a temporary file"},
};

class PackRefuses : public ::testing::TestWithParam<PackRefusal> {};

// Nothing is written or changed: the directory holds what it held before.
TEST_P(PackRefuses, BadInputBeforeWritingAnything) {
    const PackRefusal& c = GetParam();
    test::TempDir dir;
    const std::string song = contentOf(kShortSong);
    ASSERT_TRUE(test::writeWholeFile(dir.file("song.hvl"), song));
    ASSERT_TRUE(test::writeWholeFile(dir.file("cut.hvl"), song.substr(0, 20)));
    ASSERT_TRUE(test::writeWholeFile(dir.file("text.txt"), "a text file\n"));
    ASSERT_TRUE(test::writeWholeFile(dir.file("banner.txt"), "one\ntwo\n"));
    ASSERT_TRUE(test::writeWholeFile(dir.file("one-line.txt"), "one\n"));
    ASSERT_TRUE(test::writeWholeFile(dir.file("three-lines.txt"), "one\ntwo\nthree\n"));
    ASSERT_TRUE(test::writeWholeFile(dir.file("long.txt"), std::string(1030, 'a') + "\nb\n"));
    std::filesystem::copy_file(kPlayer, dir.file("player"));
    const std::vector<std::string> before = filesIn(dir);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(arg[0] == '@' ? dir.path() + arg.substr(1) : arg);
    test::ProcessResult run = pack(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(filesIn(dir), before);
    EXPECT_TRUE(contentOf(dir.file("song.hvl")) == song);
    EXPECT_TRUE(contentOf(dir.file("player")) == contentOf(kPlayer));
    EXPECT_EQ(contentOf(dir.file("banner.txt")), "one\ntwo\n");
}

INSTANTIATE_TEST_SUITE_P(Refusals, PackRefuses, ::testing::ValuesIn(kPackRefusals),
                         [](const ::testing::TestParamInfo<PackRefusal>& each) { return each.param.name; });

}  // namespace
}  // namespace tickplay
