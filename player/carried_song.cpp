// The carried song, built in or packed after the executable (player/carried_song.h).

#include "player/carried_song.h"

#include <vector>

#include "data/song_image.h"
#include "platform/own_executable.h"
#include "player/packed_song.h"

namespace tickplay {
namespace {

// The pack state: tickplay-pack finds this text in the executable and sets its last character
// to kStatePacked in the copy it writes. Read through volatile, so the compiler keeps the
// bytes in the program and reads them at run time instead of folding in the state as built.
const volatile char kPackState[] = TICKPLAY_PACK_STATE_TAG "b";
static_assert(sizeof kPackState == kPackStateTag.size() + 2, "the tag, the state byte and the NUL");

// The packed image and banner, read once at start-up and kept for the life of the process.
std::vector<uint8_t> packedImage;
std::string packedBanner;

std::string fileReason(const char* what) { return std::string(what) + ": " + platform::lastFileErrorText(); }

bool readPackedSong(std::string* reason) {
    const platform::FileHandle file = platform::openOwnExecutable();
    if (file == platform::kNoFile) {
        *reason = fileReason("cannot open the program file to read its packed song");
        return false;
    }
    uint64_t fileBytes = 0;
    uint8_t bytes[kPackTrailerBytes];
    PackTrailer trailer{};
    bool read = platform::fileSize(file, &fileBytes) && fileBytes >= kPackTrailerBytes &&
                platform::readFileAt(file, fileBytes - kPackTrailerBytes, bytes, sizeof bytes);
    if (!read) {
        *reason = fileReason("cannot read the packed song from the program file");
        platform::closeFile(file);
        return false;
    }
    if (const char* damage = decodePackTrailer(bytes, fileBytes, &trailer)) {
        *reason = damage;
        platform::closeFile(file);
        return false;
    }
    packedImage.resize(trailer.imageBytes);
    packedBanner.resize(trailer.bannerBytes);
    read = platform::readFileAt(file, trailer.programBytes, packedImage.data(), packedImage.size()) &&
           platform::readFileAt(file, trailer.programBytes + trailer.imageBytes, packedBanner.data(),
                                packedBanner.size());
    if (!read) {
        *reason = fileReason("cannot read the packed song from the program file");
        platform::closeFile(file);
        return false;
    }
    platform::closeFile(file);
    const uint32_t checksum =
        packChecksum(reinterpret_cast<const uint8_t*>(packedBanner.data()), packedBanner.size(),
                     packChecksum(packedImage.data(), packedImage.size()));
    if (checksum != trailer.checksum) {
        *reason = "the packed song is damaged (its checksum does not match)";
        return false;
    }
    if (const char* bad = checkPackedBanner(packedBanner)) {
        *reason = std::string("the packed song is damaged: ") + bad;
        return false;
    }
    return true;
}

}  // namespace

bool findCarriedSong(CarriedSong* song, std::string* reason) {
    if (kPackState[kPackStateTag.size()] != kStatePacked) {
        *song = {kSongImage, kSongImageLength, kSongBanner, "carried song"};
        return true;
    }
    if (!readPackedSong(reason)) return false;
    *song = {packedImage.data(), static_cast<uint32_t>(packedImage.size()), packedBanner.c_str(), "packed song"};
    return true;
}

}  // namespace tickplay
