// The C library over the engine: a handle holding one Song, the block the replay rendered last
// and how much of it the caller has taken, so the stream can be handed out in pieces of any size.

#include "tickplay/tickplay.h"

#include <cstdlib>
#include <cstring>

#include "api/library_facts.h"
#include "engine/mixer/block.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/skip.h"
#include "engine/module/pattern_cell.h"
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
static_assert(TICKPLAY_CELL_TEXT == tickplay::kCellTextBytes, "the header's cell text is the engine's");
static_assert(TICKPLAY_NOT_REACHED == tickplay::kNotReached, "the header's unreached time is the engine's");

// A counting pass gives up here, far beyond the longest a song can play before its end (1000
// positions of 64 rows of 255 ticks: some 16 million blocks).
constexpr uint64_t kMaxCountedBlocks = uint64_t{1} << 26;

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
    tickplay::Song* song;           // the engine's one block, owned
    uint8_t* image;                 // a copy of the image, for tickplay_length and fresh starts; owned
    uint32_t imageSize;             // bytes in image
    uint32_t blockLeft;             // frames at the end of `block` not yet handed out, 0..882
    tickplay::SongEndCount ends;    // the song's end, as the player sees it, from the start or the last jump
    uint8_t endPending;             // flag: the output is complete with the block being handed out
    uint8_t ended;                  // flag: the block in which the song ended has been handed out in full
    uint8_t onTimeline;             // flag: the song is as the subsong's own stream leaves it after
                                    // blocksDone blocks (cleared by a jump)
    uint8_t timesKnown;             // flag: times and timesLength hold the counting pass of timesSubsong
    uint32_t subsong;               // the subsong started last, 0..255
    uint32_t timesSubsong;          // the subsong `times` was counted for
    uint64_t blocksDone;            // blocks rendered or skipped since the subsong started, while onTimeline
    uint64_t frame;                 // song time of the next frame handed out (tickplay_frame)
    uint64_t knownLength;           // frames of the subsong up to its end once found; 0: not known yet
    uint64_t timesLength;           // the subsong's length from the counting pass; 0: it did not end
    tickplay::PositionTimes times;  // first visit of each position, from the counting pass
    uint8_t block[kBlockBytes];     // the block rendered last, s16le stereo
    char title[kNameBytes + 1];     // NUL-terminated copies of the names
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

// The subsong started anew: at its first frame, on its own stream, its length not known yet
// unless a counting pass of it is at hand.
void startTimeline(tickplay_song* s, unsigned k) {
    s->subsong = k;
    s->onTimeline = 1;
    s->blocksDone = 0;
    s->frame = 0;
    s->knownLength = s->timesKnown != 0 && s->timesSubsong == k ? s->timesLength : 0;
}

// The next block of the song, into `to`. On the subsong's own stream the block that completes
// its output also tells its length.
void renderNext(tickplay_song* s, uint8_t* to) {
    tickplay::renderBlock(s->song, to);
    ++s->blocksDone;
    if (s->ends.afterBlock(s->song)) {
        s->endPending = 1;
        if (s->onTimeline != 0 && s->knownLength == 0) s->knownLength = s->blocksDone * kFramesPerBlock;
    }
}

// A fresh Song at the start of the subsong being played, with the song in hand's mutes and
// metering; null when memory is short.
tickplay::Song* freshStart(const tickplay_song* s) {
    tickplay::Song* song = loadImage(s->image, s->imageSize, nullptr);
    if (song == nullptr) return nullptr;
    tickplay::startSubsong(song, s->subsong);
    tickplay::setMutedChannels(song, tickplay::mutedChannels(s->song));
    tickplay::setPeakMetering(song, tickplay::peakMetering(s->song));
    return song;
}

// The song in hand is replaced by `song`.
void replaceSong(tickplay_song* s, tickplay::Song* song) {
    tickplay::freeSong(s->song);
    s->song = song;
}

// The counting pass of the subsong being played, once: its length and the first visit of each
// position. False when memory is short.
bool countTimes(tickplay_song* s) {
    if (s->timesKnown != 0 && s->timesSubsong == s->subsong) return true;
    tickplay::Song* song = freshStart(s);
    if (song == nullptr) return false;
    tickplay::clearPositionTimes(&s->times);
    tickplay::SongEndCount ends = firstEnd();
    const uint64_t blocks = tickplay::skipToEnd(song, &ends, kMaxCountedBlocks, &s->times);
    tickplay::freeSong(song);
    s->timesKnown = 1;
    s->timesSubsong = s->subsong;
    s->timesLength = ends.complete() ? blocks * kFramesPerBlock : 0;
    if (s->knownLength == 0) s->knownLength = s->timesLength;
    return true;
}

// Renders block `target` of the subsong (the song standing after target blocks) into the
// handle's block and hands it out from `offset` on.
void handOutFrom(tickplay_song* s, uint64_t target, uint32_t offset) {
    s->onTimeline = 1;
    s->blocksDone = target;
    s->endPending = 0;
    s->ended = 0;
    renderNext(s, s->block);
    s->blockLeft = kFramesPerBlock - offset;
    s->frame = target * kFramesPerBlock + offset;
}

// Forward from the song in hand, on its own stream. If the end comes first, the song is put
// back as it was: started afresh and skipped to where it stood, its last block rendered again
// (for its peaks); the block in hand and its frames are untouched.
// With the length not known yet, the fresh Song for that is made before anything moves.
bool seekAhead(tickplay_song* s, uint64_t target, uint32_t offset) {
    tickplay::Song* spare = nullptr;
    if (s->knownLength == 0) {
        spare = freshStart(s);
        if (spare == nullptr) return false;
    }
    const tickplay::SongEndCount endsBefore = s->ends;
    const uint64_t blocksBefore = s->blocksDone;
    s->blocksDone += tickplay::skipToEnd(s->song, &s->ends, target - s->blocksDone, nullptr);
    if (!s->ends.complete()) {
        tickplay::freeSong(spare);
        handOutFrom(s, target, offset);
        return true;
    }
    s->knownLength = s->blocksDone * kFramesPerBlock;
    if (blocksBefore != 0) {
        uint8_t scratch[kBlockBytes];
        tickplay::skipBlocks(spare, blocksBefore - 1);
        tickplay::renderBlock(spare, scratch);
    }
    replaceSong(s, spare);
    s->ends = endsBefore;
    s->blocksDone = blocksBefore;
    return false;
}

// From the subsong's start, on a fresh Song that replaces the one in hand only when the frame
// lies before the end.
bool seekFromStart(tickplay_song* s, uint64_t target, uint32_t offset) {
    tickplay::Song* song = freshStart(s);
    if (song == nullptr) return false;
    tickplay::SongEndCount ends = firstEnd();
    const uint64_t skipped = tickplay::skipToEnd(song, &ends, target, nullptr);
    if (ends.complete()) {
        tickplay::freeSong(song);
        s->knownLength = skipped * kFramesPerBlock;
        return false;
    }
    replaceSong(s, song);
    s->ends = ends;
    handOutFrom(s, target, offset);
    return true;
}

// A block fully handed out: if the song ended in it, the caller has now heard the end.
void blockTaken(tickplay_song* s) {
    if (s->endPending != 0) s->ended = 1;
}

// Frames of subsong k up to and including the block that completes its output by `rule`,
// counted by skipping on a second Song (the one in hand is not disturbed); 0 when there is no subsong k,
// when the output is not complete within max_frames, or when memory is short.
uint64_t countFrames(const tickplay_song* s, unsigned k, tickplay::SongEndCount rule, uint64_t max_frames) {
    tickplay::Song* song = loadImage(s->image, s->imageSize, nullptr);
    if (song == nullptr) return 0;
    uint64_t blocks = 0;
    if (tickplay::startSubsong(song, k) != 0)
        blocks = tickplay::skipToEnd(song, &rule, max_frames / kFramesPerBlock, nullptr);
    tickplay::freeSong(song);
    return rule.complete() ? blocks * kFramesPerBlock : 0;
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
    startTimeline(s, 0);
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
    s->frame += count;
    return count;
}

int tickplay_ended(const tickplay_song* s) { return s->ended; }

int tickplay_start_subsong(tickplay_song* s, unsigned k) {
    if (tickplay::startSubsong(s->song, k) == 0) return 0;
    dropBlock(s);
    startTimeline(s, k);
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
    if (position >= s->song->positionCount) return 0;
    // The song time after the jump needs the counting pass; without memory for it, the time runs on.
    const bool counted = countTimes(s);
    tickplay::jumpToPosition(s->song, position);
    dropBlock(s);
    s->frame = counted ? tickplay::songTimeAfterJump(s->times, position, s->frame) : s->frame;
    s->onTimeline = 0;
    return 1;
}

uint64_t tickplay_frame(const tickplay_song* s) { return s->frame; }

int tickplay_seek(tickplay_song* s, uint64_t frame) {
    if (s->knownLength != 0 && frame >= s->knownLength) return 0;
    const uint64_t target = frame / kFramesPerBlock;
    const auto offset = static_cast<uint32_t>(frame % kFramesPerBlock);
    if (s->onTimeline != 0 && s->blockLeft != 0 && target + 1 == s->blocksDone) {
        // Within the block in hand, which lies before the end (or knownLength would say so).
        s->blockLeft = kFramesPerBlock - offset;
        s->frame = frame;
        s->ended = 0;
        return 1;
    }
    if (s->onTimeline != 0 && target >= s->blocksDone) return seekAhead(s, target, offset) ? 1 : 0;
    return seekFromStart(s, target, offset) ? 1 : 0;
}

uint64_t tickplay_position_time(tickplay_song* s, unsigned position) {
    if (position >= s->song->positionCount || !countTimes(s)) return TICKPLAY_NOT_REACHED;
    return s->times.firstFrame[position];
}

unsigned tickplay_rows(const tickplay_song* s) { return s->song->trackLength; }

int tickplay_cell_at(const tickplay_song* s, unsigned position, unsigned row, unsigned c, tickplay_cell* cell) {
    tickplay::PatternCell p{};
    if (!tickplay::patternCell(s->song, position, row, c, &p)) return 0;
    cell->note = p.note;
    cell->row_note = p.rowNote;
    cell->transpose = p.transpose;
    cell->track = p.track;
    cell->instrument = p.instrument;
    cell->command = p.command;
    cell->param = p.param;
    cell->command2 = p.command2;
    cell->param2 = p.param2;
    return 1;
}

void tickplay_cell_text(const tickplay_cell* cell, char* text) {
    tickplay::PatternCell p{};
    p.rowNote = cell->row_note != 0 ? 1 : 0;  // the text asks only whether the row has a note
    p.note = static_cast<int16_t>(cell->note);
    p.instrument = static_cast<uint8_t>(cell->instrument > 255 ? 255 : cell->instrument);
    p.command = static_cast<uint8_t>(cell->command);
    p.param = static_cast<uint8_t>(cell->param);
    p.command2 = static_cast<uint8_t>(cell->command2);
    p.param2 = static_cast<uint8_t>(cell->param2);
    tickplay::patternCellText(p, text);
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
