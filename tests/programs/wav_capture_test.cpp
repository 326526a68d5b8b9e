// The WAV header and the size limit of a capture.

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "player/wav_capture.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

namespace tickplay {
namespace {

// Eight blocks are 8 * 3528 = 28224 bytes, 0x6E40, stored little-endian as 40 6E 00 00 after
// "data". The RIFF size is 36 more, 28260 or 0x6E64, since it also counts the header bytes that
// follow its own field.
TEST(WavCapture, ShortestCaptureHeaderBytes) {
    uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, 8 * kBlockBytes);
    const uint8_t expected[kWavHeaderBytes] = {'R',  'I',  'F',  'F',  0x64, 0x6E, 0x00, 0x00, 'W',  'A',  'V',
                                               'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                               0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04,
                                               0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x40, 0x6E, 0x00, 0x00};
    EXPECT_EQ(std::basic_string<uint8_t>(header, sizeof header), std::basic_string<uint8_t>(expected, sizeof expected));
}

// 1217394 blocks of 3528 bytes make 4294966032; with the 36 extra RIFF bytes that is 4294966068,
// which leaves 1227 of the 32-bit range, too little for one more block.
TEST(WavCapture, LimitIsTheLastWholeBlockThatFitsTheRiffSize) {
    EXPECT_EQ(kMaxCapturedBytes % kBlockBytes, 0u);
    EXPECT_EQ(kMaxCapturedBytes / kBlockBytes, 1217394u);
    EXPECT_LE(uint64_t{kMaxCapturedBytes} + kRiffSizeBeyondData, 0xFFFFFFFFull);
    EXPECT_GT(uint64_t{kMaxCapturedBytes} + kBlockBytes + kRiffSizeBeyondData, 0xFFFFFFFFull);

    Capture capture;
    capture.capturedBytes = kMaxCapturedBytes - kBlockBytes;
    EXPECT_FALSE(captureFull(capture));
    capture.capturedBytes = kMaxCapturedBytes;
    EXPECT_TRUE(captureFull(capture));
}

TEST(WavCapture, BlocksGoIntoTheWavInOrder) {
    test::TempDir dir;
    // take.wav is a relative path, so the directory has to change before startCapture for the WAV
    // to land in the temporary one.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Capture capture;
    ASSERT_TRUE(startCapture(&capture, "take.wav")) << capture.error.message;
    uint8_t block[kBlockBytes];
    for (int n = 0; n < 9; ++n) {
        // The step of 31 gives each block its own start value: byte 5 holds 5, 36, 67 and so on up
        // to 253, so a swapped or repeated block shows in the check below.
        for (int i = 0; i < kBlockBytes; ++i) block[i] = uint8_t(n * 31 + i);
        appendBlock(&capture, block);
    }
    EXPECT_EQ(capture.capturedBytes, 9u * kBlockBytes);
    ASSERT_TRUE(finishCapture(&capture)) << capture.error.message;
    test::WavFile wav = test::readWav("take.wav");
    ASSERT_TRUE(wav.valid) << wav.problem;
    ASSERT_EQ(wav.samples.size(), 9u * kBlockBytes);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(uint8_t(wav.samples[size_t(n) * kBlockBytes + 5]), uint8_t(n * 31 + 5));
    EXPECT_FALSE(test::fileExists(kCaptureTempPath));
}

TEST(WavCapture, TempFileShorterThanTheCountIsAFailure) {
    test::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The explicit length keeps the four zero bytes; without it the string would stop after RIFF.
    const std::string older = std::string("RIFF\0\0\0\0WAVE", 12) + "older";
    ASSERT_TRUE(test::writeWholeFile("take.wav", older));
    Capture capture;
    ASSERT_TRUE(startCapture(&capture, "take.wav")) << capture.error.message;
    uint8_t block[kBlockBytes] = {};
    appendBlock(&capture, block);
    capture.capturedBytes += kBlockBytes;  // a block counted but never written
    EXPECT_FALSE(finishCapture(&capture));
    EXPECT_NE(std::string(capture.error.message).find("cannot read w.tmp"), std::string::npos) << capture.error.message;
    std::string kept;
    ASSERT_TRUE(test::readWholeFile("take.wav", &kept));
    // A failed finish must leave the earlier take.wav byte for byte as it was and take its own
    // temporary file away.
    EXPECT_EQ(kept, older);
    EXPECT_FALSE(test::fileExists(kCaptureTempPath));
}

}  // namespace
}  // namespace tickplay
