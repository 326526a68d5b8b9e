// The library's numbers: the version macros against tickplay_version(), the project's version
// and tickplay.pc; every reason of the loader against its stable code and its text; and what
// tickplay_load_ex gives for images refused for a few of those reasons.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/library_facts.h"
#include "engine/module/song.h"
#include "support/files.h"
#include "tickplay/tickplay.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

// The packed number is major * 10000 + minor * 100 + patch, so 10203 gives "1.2.3". Minor and
// patch must stay below 100: a minor of 100 would carry into the major part and the text would no
// longer match the three macros.
std::string versionText(unsigned number) {
    return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
           std::to_string(number % 100);
}

TEST(LibraryVersion, MacrosMatchTheLibraryTheProjectAndThePkgConfigFile) {
    EXPECT_EQ(tickplay_version(), unsigned{TICKPLAY_VERSION_NUMBER});
    EXPECT_EQ(versionText(tickplay_version()), std::to_string(TICKPLAY_VERSION_MAJOR) + "." +
                                                   std::to_string(TICKPLAY_VERSION_MINOR) + "." +
                                                   std::to_string(TICKPLAY_VERSION_PATCH));
    EXPECT_EQ(versionText(tickplay_version()), TICKPLAY_VERSION);  // the programs' --version
    std::string pc;
    // Stops the test on failure, since the search below would have nothing to look in.
    ASSERT_TRUE(test::readWholeFile(std::string(TICKPLAY_BINARY_DIR) + "/api/tickplay.pc", &pc));
    // The line breaks on both sides make this match the whole line: without the last one, version
    // 1.2.3 would also be found in "Version: 1.2.30".
    EXPECT_NE(pc.find("\nVersion: " + versionText(tickplay_version()) + "\n"), std::string::npos) << pc;
}

// The numbers are part of the library's interface: this table pins each one.
struct ReasonCase {
    LoadError reason;
    tickplay_error code;
    // Written out as a literal because the code column follows the header: if the enum were
    // renumbered, only this column would still hold the old value and show the change.
    int number;
};
// Row order matters, as the test below uses the index as the loader's reason. After None, each
// code is the index plus 2, because 1 and 2 belong to refusals that have no row here: Truncated is
// row 2 and code 4, BadScriptWaveform row 14 and code 16.
const ReasonCase kReasons[] = {
    {LoadError::None, TICKPLAY_OK, 0},
    {LoadError::OutOfMemory, TICKPLAY_ERROR_OUT_OF_MEMORY, 3},
    {LoadError::Truncated, TICKPLAY_ERROR_TRUNCATED, 4},
    {LoadError::TooManyPositions, TICKPLAY_ERROR_TOO_MANY_POSITIONS, 5},
    {LoadError::TrackTooLong, TICKPLAY_ERROR_TRACK_TOO_LONG, 6},
    {LoadError::TooManyInstruments, TICKPLAY_ERROR_TOO_MANY_INSTRUMENTS, 7},
    {LoadError::TooManyChannels, TICKPLAY_ERROR_TOO_MANY_CHANNELS, 8},
    {LoadError::BadStereoSeparation, TICKPLAY_ERROR_BAD_STEREO_SEPARATION, 9},
    {LoadError::NoPositions, TICKPLAY_ERROR_NO_POSITIONS, 10},
    {LoadError::ZeroTrackLength, TICKPLAY_ERROR_ZERO_TRACK_LENGTH, 11},
    {LoadError::BadTrackNumber, TICKPLAY_ERROR_BAD_TRACK_NUMBER, 12},
    {LoadError::BadSubsongStart, TICKPLAY_ERROR_BAD_SUBSONG_START, 13},
    {LoadError::BadNote, TICKPLAY_ERROR_BAD_NOTE, 14},
    {LoadError::BadWaveLength, TICKPLAY_ERROR_BAD_WAVE_LENGTH, 15},
    {LoadError::BadScriptWaveform, TICKPLAY_ERROR_BAD_SCRIPT_WAVEFORM, 16},
};

TEST(LoadErrorCodes, EveryReasonOfTheLoaderMapsToItsCodeAndText) {
    // The loader's reasons run from None to BadScriptWaveform; each is in the table once.
    ASSERT_EQ(std::size(kReasons), static_cast<size_t>(LoadError::BadScriptWaveform) + 1);
    // The size check above and the index check here together prove that no reason is missing or
    // doubled. A reason added after BadScriptWaveform needs a row here and its name in the size
    // check.
    for (size_t i = 0; i < std::size(kReasons); ++i) {
        const ReasonCase& c = kReasons[i];
        EXPECT_EQ(static_cast<size_t>(c.reason), i) << "the table follows the loader's order";
        EXPECT_EQ(static_cast<int>(c.code), c.number) << loadErrorText(c.reason);
        EXPECT_EQ(api::errorCode(c.reason), c.code) << loadErrorText(c.reason);
        // The same static text, not a copy: tickplay_load hands out these very pointers.
        EXPECT_EQ(tickplay_error_text(c.code), loadErrorText(c.reason)) << c.number;
    }
    // No row of the table leads to these two codes, so their numbers and texts are pinned
    // separately.
    EXPECT_EQ(static_cast<int>(TICKPLAY_ERROR_NOT_A_MODULE), 1);
    EXPECT_EQ(static_cast<int>(TICKPLAY_ERROR_TOO_LARGE), 2);
    EXPECT_STREQ(tickplay_error_text(TICKPLAY_ERROR_NOT_A_MODULE), kNoModuleMagicText);
    EXPECT_STREQ(tickplay_error_text(TICKPLAY_ERROR_TOO_LARGE), "not a module image (larger than 4 GiB)");
    // 17 is one past the table's last code. With enumerators from 0 to 16, a C++ enum without a
    // fixed underlying type can hold 0 to 31, so 31 is the largest value that can be cast to it
    // with a defined result.
    EXPECT_STREQ(tickplay_error_text(static_cast<tickplay_error>(17)), "unknown error");
    EXPECT_STREQ(tickplay_error_text(static_cast<tickplay_error>(31)), "unknown error");
}

// The base for the refused images, which each spoil one thing in it. It must itself load, as the
// last test checks, or a case could be refused for a reason other than its own.
image::ModuleDesc onePosition() {
    image::ModuleDesc desc;
    desc.trackLength = 4;
    // Track 1 needs its first row, since the bad-note case writes to tracks[1][0].
    desc.tracks = {{}, {image::Row{13, 1}}};
    desc.positions = {{{1, 0}, {0, 0}, {0, 0}, {0, 0}}};
    desc.instruments = {image::InstrumentDesc{}};
    return desc;
}

struct RefusedCase {
    const char* name;
    std::vector<uint8_t> image;
    tickplay_error code;
};

std::vector<RefusedCase> refusedImages() {
    const std::vector<uint8_t> good = image::writeImage(onePosition());
    image::ModuleDesc channels = onePosition();
    channels.channels = 17;
    image::ModuleDesc note = onePosition();
    note.tracks[1][0].note = 61;
    image::ModuleDesc separation = onePosition();
    separation.stereoSeparation = 5;
    std::vector<uint8_t> noMagic = good;
    // Only one byte changes and the size stays the same, so the refusal can come only from the
    // magic.
    noMagic[1] = 'X';
    // An empty image has no magic and is not a module, while the first 16 bytes of the good one
    // keep the magic and so count as truncated.
    return {
        {"empty", {}, TICKPLAY_ERROR_NOT_A_MODULE},
        {"no magic", noMagic, TICKPLAY_ERROR_NOT_A_MODULE},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16), TICKPLAY_ERROR_TRUNCATED},
        {"17 channels", image::writeImage(channels), TICKPLAY_ERROR_TOO_MANY_CHANNELS},
        {"note 61", image::writeImage(note), TICKPLAY_ERROR_BAD_NOTE},
        {"separation 5", image::writeImage(separation), TICKPLAY_ERROR_BAD_STEREO_SEPARATION},
    };
}

TEST(LoadErrorCodes, LoadExGivesTheCodeBesideTheTextOfLoad) {
    for (const RefusedCase& c : refusedImages()) {
        // Starts as success, so a call that refuses the image without writing the code fails the
        // check.
        tickplay_error code = TICKPLAY_OK;
        const char* text = nullptr;
        EXPECT_EQ(tickplay_load_ex(c.image.data(), c.image.size(), &code, &text), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        // Compares pointers, not characters: both functions must give the same static text.
        EXPECT_EQ(text, tickplay_error_text(c.code)) << c.name;
        const char* loadText = nullptr;
        EXPECT_EQ(tickplay_load(c.image.data(), c.image.size(), &loadText), nullptr) << c.name;
        EXPECT_EQ(loadText, text) << c.name;
        // Without this reset the code from the first call would still be there, and the check
        // below would pass even if nothing were written.
        code = TICKPLAY_OK;
        EXPECT_EQ(tickplay_load_ex(c.image.data(), c.image.size(), &code, nullptr), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name << ": the text may be left out";
        EXPECT_EQ(tickplay_load_ex(c.image.data(), c.image.size(), nullptr, nullptr), nullptr) << c.name;
    }
    // Both start with values the calls must replace: this code differs from the one expected for a
    // null image, and the text must be null after the successful load below.
    tickplay_error code = TICKPLAY_ERROR_TRUNCATED;
    const char* text = "left over";
    // The size is not 0, so the refusal has to come from the null pointer.
    EXPECT_EQ(tickplay_load_ex(nullptr, 100, &code, &text), nullptr);
    EXPECT_EQ(code, TICKPLAY_ERROR_NOT_A_MODULE);

    const std::vector<uint8_t> good = image::writeImage(onePosition());
    tickplay_song* song = tickplay_load_ex(good.data(), good.size(), &code, &text);
    // The checks after this one only make sense for a loaded song, which the caller then has to
    // free.
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(code, TICKPLAY_OK);
    EXPECT_EQ(text, nullptr);
    tickplay_free(song);
}

}  // namespace
}  // namespace tickplay
