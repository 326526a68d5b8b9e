// The C library over the engine: a handle holding one Song, the block the replay rendered last
// and how much of it the caller has taken, so the stream can be handed out in pieces of any size.

#include "tickplay/tickplay.h"

#include <cstdlib>
#include <cstring>

#include "api/library_facts.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/replay/sequencer.h"
#include "engine/replay/song_end.h"

namespace {

using tickplay::kBlockBytes;
using tickplay::kFramesPerBlock;
using tickplay::kMaxInstruments;

constexpr size_t kNameBytes = sizeof tickplay::Song::name;  // names hold up to 128 bytes, not always a NUL
constexpr size_t kBytesPerFrame = kBlockBytes / kFramesPerBlock;

static_assert(TICKPLAY_RATE == tickplay::kOutputRate, "the header's rate is the engine's");
static_assert(TICKPLAY_BLOCK_FRAMES == kFramesPerBlock, "the header's block is the engine's");
static_assert(TICKPLAY_MAX_CHANNELS == tickplay::kMaxChannels, "the header's channel limit is the engine's");
static_assert(TICKPLAY_WAVE_SAMPLES == tickplay::kLoopSamples, "the header's wave loop is the channel's");
static_assert(TICKPLAY_PEAK_FULL == tickplay::kChannelPeakFull, "the header's full-scale peak is the engine's");

// Channel numbers as the engine takes them; anything outside 0..15 becomes -1, which it ignores.
int channelNumber(unsigned c) { return c < unsigned{tickplay::kMaxChannels} ? static_cast<int>(c) : -1; }

constexpr bool kLittleEndian =
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_WIN32)
    true;
#else
    false;
#endif

// The engine writes blocks as little-endian bytes; the caller gets native int16_t samples
// (on a little-endian machine the same bytes).
void decodeFrames(const uint8_t* bytes, int16_t* frames, size_t count) {
    if (kLittleEndian) {
        std::memcpy(frames, bytes, count * kBytesPerFrame);
        return;
    }
    for (size_t i = 0; i < 2 * count; ++i) {
        frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
}

tickplay::Song* loadImage(const uint8_t* image, uint32_t size, tickplay::LoadError* error) {
    return tickplay::loadSong(image, size, tickplay::kOutputRate, error);
}

}  // namespace

struct tickplay_song {
    tickplay::Song* song;         // the engine's one block, owned
    uint8_t* image;               // a copy of the image, for tickplay_length; owned
    uint32_t imageSize;           // bytes in image
    uint32_t blockLeft;           // frames at the end of `block` not yet handed out, 0..882
    tickplay::SongEndCount ends;  // the song's end, as the player sees it, from the start or the last jump
    uint8_t endPending;           // flag: the output is complete with the block being handed out
    uint8_t ended;                // flag: the block in which the song ended has been handed out in full
    uint8_t block[kBlockBytes];   // the block rendered last, s16le stereo
    char title[kNameBytes + 1];   // NUL-terminated copies of the names
    char instrumentNames[kMaxInstruments + 1][kNameBytes + 1];  // entry 0 unused
};

namespace {

void copyName(char* to, const char (&from)[kNameBytes]) {
    std::memcpy(to, from, kNameBytes);
    to[kNameBytes] = '\0';
}

// The library's end of a song: its first end, however short the song.
tickplay::SongEndCount firstEnd() { return tickplay::SongEndCount(1, 1); }

// Frames rendered but not taken are dropped: the next frame comes from a new block, and the
// song's end is looked for afresh.
void dropBlock(tickplay_song* s) {
    s->blockLeft = 0;
    s->ends = firstEnd();
    s->endPending = 0;
    s->ended = 0;
}

// The next block of the song, into `to`.
void renderNext(tickplay_song* s, uint8_t* to) {
    tickplay::renderBlock(s->song, to);
    if (s->ends.afterBlock(s->song)) s->endPending = 1;
}

// A block fully handed out: if the song ended in it, the caller has now heard the end.
void blockTaken(tickplay_song* s) {
    if (s->endPending != 0) s->ended = 1;
}

// Frames of subsong k up to and including the block that completes its output by `rule`,
// counted on a second Song (the one in hand is not disturbed); 0 when there is no subsong k,
// when the output is not complete within max_frames, or when memory is short.
uint64_t countFrames(const tickplay_song* s, unsigned k, tickplay::SongEndCount rule, uint64_t max_frames) {
    tickplay::Song* song = loadImage(s->image, s->imageSize, nullptr);
    if (song == nullptr) return 0;
    uint64_t frames = 0;
    bool complete = false;
    if (tickplay::startSubsong(song, k) != 0) {
        uint8_t block[kBlockBytes];
        while (!complete && frames + kFramesPerBlock <= max_frames) {
            tickplay::renderBlock(song, block);
            frames += kFramesPerBlock;
            complete = rule.afterBlock(song);
        }
    }
    tickplay::freeSong(song);
    return complete ? frames : 0;
}

}  // namespace

extern "C" {

tickplay_song* tickplay_load(const void* image, size_t size, const char** error) {
    return tickplay_load_ex(image, size, nullptr, error);
}

tickplay_song* tickplay_load_ex(const void* image, size_t size, tickplay_error* code, const char** error) {
    tickplay_error ignoredCode = TICKPLAY_OK;
    tickplay_error& why = code != nullptr ? *code : ignoredCode;
    const char* ignoredText = nullptr;
    const char*& reason = error != nullptr ? *error : ignoredText;
    why = TICKPLAY_OK;
    reason = nullptr;
    const auto refuse = [&](tickplay_error refusal) -> tickplay_song* {
        why = refusal;
        reason = tickplay_error_text(refusal);
        return nullptr;
    };
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (bytes == nullptr || !tickplay::hasModuleMagic({bytes, size})) return refuse(TICKPLAY_ERROR_NOT_A_MODULE);
    if (size > UINT32_MAX) return refuse(TICKPLAY_ERROR_TOO_LARGE);
    auto* s = static_cast<tickplay_song*>(std::calloc(1, sizeof(tickplay_song)));
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (s == nullptr || copy == nullptr) {
        std::free(s);
        std::free(copy);
        return refuse(TICKPLAY_ERROR_OUT_OF_MEMORY);
    }
    std::memcpy(copy, bytes, size);
    tickplay::LoadError loadError = tickplay::LoadError::None;
    s->song = loadImage(copy, static_cast<uint32_t>(size), &loadError);
    if (s->song == nullptr) {
        std::free(s);
        std::free(copy);
        return refuse(tickplay::api::errorCode(loadError));
    }
    s->image = copy;
    s->imageSize = static_cast<uint32_t>(size);
    dropBlock(s);
    copyName(s->title, s->song->name);
    for (unsigned i = 1; i <= s->song->instrumentCount; ++i) {
        copyName(s->instrumentNames[i], s->song->instruments[i].name);
    }
    return s;
}

void tickplay_free(tickplay_song* s) {
    if (s == nullptr) return;
    tickplay::freeSong(s->song);
    std::free(s->image);
    std::free(s);
}

size_t tickplay_render(tickplay_song* s, int16_t* frames, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (s->blockLeft == 0) {
            // A whole block wanted: on a little-endian machine the engine writes it in place.
            if (kLittleEndian && count - done >= kFramesPerBlock) {
                renderNext(s, reinterpret_cast<uint8_t*>(frames + 2 * done));
                done += kFramesPerBlock;
                blockTaken(s);
                continue;
            }
            renderNext(s, s->block);
            s->blockLeft = kFramesPerBlock;
        }
        const size_t wanted = count - done;
        const size_t take = wanted < s->blockLeft ? wanted : s->blockLeft;
        const uint8_t* from = s->block + (kFramesPerBlock - s->blockLeft) * kBytesPerFrame;
        decodeFrames(from, frames + 2 * done, take);
        s->blockLeft -= static_cast<uint32_t>(take);
        done += take;
        if (s->blockLeft == 0) blockTaken(s);
    }
    return count;
}

int tickplay_ended(const tickplay_song* s) { return s->ended; }

int tickplay_start_subsong(tickplay_song* s, unsigned k) {
    if (tickplay::startSubsong(s->song, k) == 0) return 0;
    dropBlock(s);
    return 1;
}

const char* tickplay_title(const tickplay_song* s) { return s->title; }

unsigned tickplay_channels(const tickplay_song* s) { return s->song->channelCount; }

unsigned tickplay_positions(const tickplay_song* s) { return s->song->positionCount; }

unsigned tickplay_subsongs(const tickplay_song* s) { return unsigned{s->song->subsongCount} + 1; }

unsigned tickplay_instruments(const tickplay_song* s) { return s->song->instrumentCount; }

const char* tickplay_instrument_name(const tickplay_song* s, unsigned i) {
    if (i == 0 || i > s->song->instrumentCount) return nullptr;
    return s->instrumentNames[i];
}

unsigned tickplay_position(const tickplay_song* s) { return static_cast<unsigned>(s->song->currentPosition); }

unsigned tickplay_row(const tickplay_song* s) { return static_cast<unsigned>(s->song->currentRow); }

unsigned tickplay_tempo(const tickplay_song* s) { return static_cast<unsigned>(s->song->ticksPerRow); }

int tickplay_jump(tickplay_song* s, unsigned position) {
    if (tickplay::jumpToPosition(s->song, position) == 0) return 0;
    dropBlock(s);
    return 1;
}

void tickplay_mute(tickplay_song* s, unsigned c, int muted) {
    tickplay::setChannelMuted(s->song, channelNumber(c), muted != 0);
}

int tickplay_muted(const tickplay_song* s, unsigned c) {
    return tickplay::channelMuted(s->song, channelNumber(c)) ? 1 : 0;
}

void tickplay_meter_peaks(tickplay_song* s, int on) { tickplay::setPeakMetering(s->song, on != 0); }

unsigned tickplay_peak(const tickplay_song* s, unsigned c) { return tickplay::channelPeak(s->song, channelNumber(c)); }

const int8_t* tickplay_wave(const tickplay_song* s, unsigned c) {
    if (c >= s->song->channelCount) return nullptr;
    return s->song->channels[c].waveBuffer;
}

uint64_t tickplay_length(const tickplay_song* s, unsigned k, uint64_t max_frames) {
    return countFrames(s, k, firstEnd(), max_frames);
}

uint64_t tickplay_played_length(const tickplay_song* s, unsigned k, unsigned loops, uint64_t max_frames) {
    if (loops == 0) return 0;
    return countFrames(s, k, tickplay::SongEndCount(loops), max_frames);
}

}  // extern "C"
