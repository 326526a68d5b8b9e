// The page's side of the WebAssembly module: what JavaScript needs beyond the public C API,
// which it calls directly. Memory for images and sample buffers, the carried song, the reason
// a load was refused and the WAV header that tickplay-render writes. Every export is a plain C
// function over 32-bit values.

#include <cstdint>
#include <cstdlib>

#include "data/song_image.h"
#include "io/wav_header.h"
#include "tickplay/tickplay.h"

#define TICKPLAY_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {
const char* lastLoadError = "";  // static text from tickplay_load, kept for the caller to read
}

// Memory the page fills (a module image) or reads (rendered frames). Null when memory is short.
TICKPLAY_WEB_EXPORT void* tickplay_web_alloc(uint32_t bytes) { return std::malloc(bytes); }
TICKPLAY_WEB_EXPORT void tickplay_web_release(void* memory) { std::free(memory); }

// The song carried by this build, the same image the console player carries.
TICKPLAY_WEB_EXPORT const uint8_t* tickplay_web_carried_image() { return tickplay::kSongImage; }
TICKPLAY_WEB_EXPORT uint32_t tickplay_web_carried_size() { return tickplay::kSongImageLength; }

// tickplay_load with the reason of a refusal kept for tickplay_web_load_error.
TICKPLAY_WEB_EXPORT tickplay_song* tickplay_web_load(const uint8_t* image, uint32_t size) {
    lastLoadError = "";
    const char* why = nullptr;
    tickplay_song* song = tickplay_load(image, size, &why);
    if (song == nullptr) lastLoadError = why != nullptr ? why : "rejected";
    return song;
}
TICKPLAY_WEB_EXPORT const char* tickplay_web_load_error() { return lastLoadError; }

// The 44-byte header tickplay-render writes in front of `blocks` blocks of samples, and the
// most blocks a WAV file can count (a longer song is cut there, as tickplay-render cuts it).
TICKPLAY_WEB_EXPORT void tickplay_web_wav_header(uint8_t* header, uint32_t blocks) {
    tickplay::writeWavHeader(header, blocks * uint32_t{tickplay::kBlockBytes});
}
TICKPLAY_WEB_EXPORT uint32_t tickplay_web_wav_max_blocks() { return tickplay::kWavMaxBlocks; }
