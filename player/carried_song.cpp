// The carried song, built in or packed after the executable (player/carried_song.h).

#include "player/carried_song.h"

#include <vector>

#include "cli/packed_song.h"
#include "data/song_image.h"
#include "io/own_executable.h"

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

// The failed file operation, with what the system said about it (read before the file is closed).
Error fileError(const char* what) { return Error{std::string(what) + ": " + io::lastFileErrorText()}; }

// Reads the trailer, the image and the banner from the open program file into *trailer,
// packedImage and packedBanner.
Error readPackedParts(io::FileHandle file, PackTrailer* trailer) {
    uint64_t fileBytes = 0;
    uint8_t bytes[kPackTrailerBytes];
    if (!io::fileSize(file, &fileBytes) || fileBytes < kPackTrailerBytes ||
        !io::readFileAt(file, fileBytes - kPackTrailerBytes, bytes, sizeof bytes))
        return fileError("cannot read the packed song from the program file");
    if (Error damage = decodePackTrailer(bytes, fileBytes, trailer)) return damage;
    packedImage.resize(trailer->imageBytes);
    packedBanner.resize(trailer->bannerBytes);
    if (!io::readFileAt(file, trailer->programBytes, packedImage.data(), packedImage.size()) ||
        !io::readFileAt(file, trailer->programBytes + trailer->imageBytes, packedBanner.data(), packedBanner.size()))
        return fileError("cannot read the packed song from the program file");
    return {};
}

Error readPackedSong() {
    const io::FileHandle file = io::openOwnExecutable();
    if (file == io::kNoFile) return fileError("cannot open the program file to read its packed song");
    PackTrailer trailer{};
    const Error error = readPackedParts(file, &trailer);
    io::closeFile(file);
    if (error) return error;
    if (packedSongChecksum(packedImage.data(), packedImage.size(), packedBanner) != trailer.checksum)
        return Error{"the packed song is damaged (its checksum does not match)"};
    if (const Error bad = checkPackedBanner(packedBanner)) return Error{"the packed song is damaged: " + bad.message};
    return {};
}

}  // namespace

Error findCarriedSong(CarriedSong* song) {
    if (kPackState[kPackStateTag.size()] != kStatePacked) {
        *song = {kSongImage, kSongImageLength, kSongBanner, "carried song"};
        return {};
    }
    if (Error error = readPackedSong()) return error;
    *song = {packedImage.data(), static_cast<uint32_t>(packedImage.size()), packedBanner.c_str(), "packed song"};
    return {};
}

}  // namespace tickplay
