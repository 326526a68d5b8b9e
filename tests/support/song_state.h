/*
 * Turns each record into a table of fields and walks the tables to compare two Songs byte by byte
 * or pointer by pointer. sameState calls differingFields, which runs compareFields over
 * songFields; at the channels entry that function goes through compareChannel and back into itself
 * with channelFields and a longer name prefix. Both Songs travel along the whole way, because a
 * pointer inside a channel is judged by its distance from its Song. everyLayoutGap stands apart
 * from the comparison and checks a table against the record's size and alignment.
 */
#pragma once
// Two Songs compared field by field, the sixteen channels included, naming every field that
// differs ("channels[3].phase"). A pointer is the same when both point at the same place (the
// wave bank, null) or at the same offset within their own Song's allocation (a channel's
// mixSource into its own waveBuffer, the instruments and positions the loader placed behind the
// record), so two Songs loaded from one image compare equal when they play the same.
//
// The field lists are checked against the records' layout (everyLayoutGap): a field added to
// Song or Channel and not listed here leaves a hole that is more than alignment padding, and
// the check names it. Header-only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/module/song.h"

namespace tickplay::test {

enum class FieldKind {
    Value,     // integers, arrays of integers or of plain byte records: compared byte for byte
    Pointers,  // a pointer, or an array of them
    Channels,  // Song::channels: compared channel by channel
};

// One row of a table. size covers a whole array, so the element count is size divided by the
// element's size; align matters only to everyLayoutGap.
struct FieldInfo {
    const char* name;
    size_t offset;
    size_t size;
    size_t align;
    FieldKind kind;
};

// Array extents are stripped first, so an array of Channel counts as Channels and an array of
// pointers as Pointers, whatever its dimensions. Other types must have no padding, since memcmp
// would see indeterminate bytes there and could report a difference between equal values; a padded
// record stops the build here.
template <typename F>
constexpr FieldKind fieldKind() {
    if constexpr (std::is_same_v<std::remove_all_extents_t<F>, Channel>) {
        return FieldKind::Channels;
    } else if constexpr (std::is_pointer_v<std::remove_all_extents_t<F>>) {
        return FieldKind::Pointers;
    } else {
        static_assert(std::has_unique_object_representations_v<std::remove_all_extents_t<F>>,
                      "a field compared byte for byte must have no padding");
        return FieldKind::Value;
    }
}

// Everything is taken from the declaration at compile time, so moving or resizing a field needs no
// edit to the lists. The text of the field argument becomes the name in the failure message.
#define TICKPLAY_FIELD(Record, field)                                                             \
    ::tickplay::test::FieldInfo {                                                                 \
#field, offsetof(Record, field), sizeof(Record::field), alignof(decltype(Record::field)), \
            ::tickplay::test::fieldKind < decltype(Record::field)>()                              \
    }
#define TICKPLAY_CHANNEL_FIELD(field) TICKPLAY_FIELD(::tickplay::Channel, field)
#define TICKPLAY_SONG_FIELD(field)    TICKPLAY_FIELD(::tickplay::Song, field)

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order decides only the order in which differences are named; everyLayoutGap
// sorts its own copy by offset. A new member of Channel has to be added here to be compared.
inline const std::vector<FieldInfo>& channelFields() {
    static const std::vector<FieldInfo> fields = {
        TICKPLAY_CHANNEL_FIELD(trackIndex),
        TICKPLAY_CHANNEL_FIELD(nextTrackIndex),
        TICKPLAY_CHANNEL_FIELD(transpose),
        TICKPLAY_CHANNEL_FIELD(transposeOverride),
        TICKPLAY_CHANNEL_FIELD(envLevel),
        TICKPLAY_CHANNEL_FIELD(envAttackFrames),
        TICKPLAY_CHANNEL_FIELD(envAttackStep),
        TICKPLAY_CHANNEL_FIELD(envDecayFrames),
        TICKPLAY_CHANNEL_FIELD(envDecayStep),
        TICKPLAY_CHANNEL_FIELD(envSustainFrames),
        TICKPLAY_CHANNEL_FIELD(envReleaseFrames),
        TICKPLAY_CHANNEL_FIELD(envReleaseStep),
        TICKPLAY_CHANNEL_FIELD(instrument),
        TICKPLAY_CHANNEL_FIELD(phase),
        TICKPLAY_CHANNEL_FIELD(phaseStep),
        TICKPLAY_CHANNEL_FIELD(scriptNote),
        TICKPLAY_CHANNEL_FIELD(rowNote),
        TICKPLAY_CHANNEL_FIELD(vibratoOffset),
        TICKPLAY_CHANNEL_FIELD(waveLengthCode),
        TICKPLAY_CHANNEL_FIELD(noteVolume),
        TICKPLAY_CHANNEL_FIELD(scriptVolume),
        TICKPLAY_CHANNEL_FIELD(waveDirty),
        TICKPLAY_CHANNEL_FIELD(waveform),
        TICKPLAY_CHANNEL_FIELD(periodDirty),
        TICKPLAY_CHANNEL_FIELD(mixVolume),
        TICKPLAY_CHANNEL_FIELD(squareDirty),
        TICKPLAY_CHANNEL_FIELD(squareHold),
        TICKPLAY_CHANNEL_FIELD(fixedNote),
        TICKPLAY_CHANNEL_FIELD(volSlideUp),
        TICKPLAY_CHANNEL_FIELD(volSlideDown),
        TICKPLAY_CHANNEL_FIELD(hardCutFrames),
        TICKPLAY_CHANNEL_FIELD(hardCutRelease),
        TICKPLAY_CHANNEL_FIELD(hardCutReleaseFrames),
        TICKPLAY_CHANNEL_FIELD(slideActive),
        TICKPLAY_CHANNEL_FIELD(slideSpeed),
        TICKPLAY_CHANNEL_FIELD(slideOffset),
        TICKPLAY_CHANNEL_FIELD(slideTarget),
        TICKPLAY_CHANNEL_FIELD(slideToTarget),
        TICKPLAY_CHANNEL_FIELD(scriptSlideSpeed),
        TICKPLAY_CHANNEL_FIELD(scriptSlideOffset),
        TICKPLAY_CHANNEL_FIELD(scriptSlideActive),
        TICKPLAY_CHANNEL_FIELD(vibratoDelay),
        TICKPLAY_CHANNEL_FIELD(vibratoSpeed),
        TICKPLAY_CHANNEL_FIELD(vibratoPhase),
        TICKPLAY_CHANNEL_FIELD(vibratoDepth),
        TICKPLAY_CHANNEL_FIELD(squareModActive),
        TICKPLAY_CHANNEL_FIELD(squareModInit),
        TICKPLAY_CHANNEL_FIELD(squareModWait),
        TICKPLAY_CHANNEL_FIELD(squareModLow),
        TICKPLAY_CHANNEL_FIELD(squareModHigh),
        TICKPLAY_CHANNEL_FIELD(squareWidth),
        TICKPLAY_CHANNEL_FIELD(squareModDir),
        TICKPLAY_CHANNEL_FIELD(squareModSlidingIn),
        TICKPLAY_CHANNEL_FIELD(filterModActive),
        TICKPLAY_CHANNEL_FIELD(filterModInit),
        TICKPLAY_CHANNEL_FIELD(filterModWait),
        TICKPLAY_CHANNEL_FIELD(filterModSpeed),
        TICKPLAY_CHANNEL_FIELD(filterModHigh),
        TICKPLAY_CHANNEL_FIELD(filterModLow),
        TICKPLAY_CHANNEL_FIELD(filterPos),
        TICKPLAY_CHANNEL_FIELD(filterModDir),
        TICKPLAY_CHANNEL_FIELD(filterModSlidingIn),
        TICKPLAY_CHANNEL_FIELD(filterHold),
        TICKPLAY_CHANNEL_FIELD(scriptIndex),
        TICKPLAY_CHANNEL_FIELD(scriptSpeed),
        TICKPLAY_CHANNEL_FIELD(scriptWait),
        TICKPLAY_CHANNEL_FIELD(script),
        TICKPLAY_CHANNEL_FIELD(waveSourcePtr),
        TICKPLAY_CHANNEL_FIELD(noteDelayActive),
        TICKPLAY_CHANNEL_FIELD(noteCutActive),
        TICKPLAY_CHANNEL_FIELD(noteDelayFrames),
        TICKPLAY_CHANNEL_FIELD(noteCutFrames),
        TICKPLAY_CHANNEL_FIELD(outPeriod),
        TICKPLAY_CHANNEL_FIELD(outVolume),
        TICKPLAY_CHANNEL_FIELD(noiseSeed),
        TICKPLAY_CHANNEL_FIELD(mixSource),
        TICKPLAY_CHANNEL_FIELD(squareBuffer),
        TICKPLAY_CHANNEL_FIELD(waveBuffer),
        TICKPLAY_CHANNEL_FIELD(channelIndex),
        TICKPLAY_CHANNEL_FIELD(channelVolume),
        TICKPLAY_CHANNEL_FIELD(pan),
        TICKPLAY_CHANNEL_FIELD(panBase),
        TICKPLAY_CHANNEL_FIELD(gainLeft),
        TICKPLAY_CHANNEL_FIELD(gainRight),
        TICKPLAY_CHANNEL_FIELD(ringPhase),
        TICKPLAY_CHANNEL_FIELD(ringPhaseStep),
        TICKPLAY_CHANNEL_FIELD(ringMixSource),
        TICKPLAY_CHANNEL_FIELD(ringPeriodDirty),
        TICKPLAY_CHANNEL_FIELD(ringNote),
        TICKPLAY_CHANNEL_FIELD(ringPeriod),
        TICKPLAY_CHANNEL_FIELD(ringSourcePtr),
        TICKPLAY_CHANNEL_FIELD(ringWaveDirty),
        TICKPLAY_CHANNEL_FIELD(ringWaveform),
        TICKPLAY_CHANNEL_FIELD(ringFixed),
        TICKPLAY_CHANNEL_FIELD(ringBuffer),
    };
    return fields;
}

// Built once like channelFields. channels is a single entry that compareFields expands into one
// pass per channel. channelPeaks is also known by name in compareFields, so a rename has to reach
// the string there.
inline const std::vector<FieldInfo>& songFields() {
    static const std::vector<FieldInfo> fields = {
        TICKPLAY_SONG_FIELD(name),
        TICKPLAY_SONG_FIELD(outputRate),
        TICKPLAY_SONG_FIELD(waveSource),
        TICKPLAY_SONG_FIELD(restartPosition),
        TICKPLAY_SONG_FIELD(positionCount),
        TICKPLAY_SONG_FIELD(speedMultiplier),
        TICKPLAY_SONG_FIELD(trackLength),
        TICKPLAY_SONG_FIELD(lastTrack),
        TICKPLAY_SONG_FIELD(instrumentCount),
        TICKPLAY_SONG_FIELD(subsongCount),
        TICKPLAY_SONG_FIELD(jumpPosition),
        TICKPLAY_SONG_FIELD(ticksPerRow),
        TICKPLAY_SONG_FIELD(currentPosition),
        TICKPLAY_SONG_FIELD(ticksLeft),
        TICKPLAY_SONG_FIELD(currentRow),
        TICKPLAY_SONG_FIELD(jumpRow),
        TICKPLAY_SONG_FIELD(fetchPosition),
        TICKPLAY_SONG_FIELD(breakPending),
        TICKPLAY_SONG_FIELD(songEnded),
        TICKPLAY_SONG_FIELD(subsongStarts),
        TICKPLAY_SONG_FIELD(channelCount),
        TICKPLAY_SONG_FIELD(positions),
        TICKPLAY_SONG_FIELD(tracks),
        TICKPLAY_SONG_FIELD(instruments),
        TICKPLAY_SONG_FIELD(channels),
        TICKPLAY_SONG_FIELD(panLeftDefault),
        TICKPLAY_SONG_FIELD(panRightDefault),
        TICKPLAY_SONG_FIELD(mixGain),
        TICKPLAY_SONG_FIELD(formatVersion),
        TICKPLAY_SONG_FIELD(mutedChannels),
        TICKPLAY_SONG_FIELD(measurePeaks),
        TICKPLAY_SONG_FIELD(channelPeaks),
    };
    return fields;
}

#undef TICKPLAY_SONG_FIELD
#undef TICKPLAY_CHANNEL_FIELD
#undef TICKPLAY_FIELD

// Where a record's listed fields leave a gap that alignment does not explain (a field missing
// from the list), or overlap; empty when the list covers the record exactly.
inline std::string everyLayoutGap(std::vector<FieldInfo> fields, size_t recordSize, size_t recordAlign) {
    // The parameter is a copy, so sorting leaves the shared table alone. In offset order each
    // field can be checked against the end of the one before it.
    std::sort(fields.begin(), fields.end(), [](const FieldInfo& a, const FieldInfo& b) { return a.offset < b.offset; });
    // Rounds up to the next multiple of align: 5 with align 4 gives (5 + 3) / 4 * 4 = 8, and 8
    // stays 8.
    const auto alignUp = [](size_t at, size_t align) { return (at + align - 1) / align * align; };
    std::string gaps;
    size_t end = 0;
    const char* before = "(start)";
    for (const FieldInfo& f : fields) {
        // The next field must start at the first aligned place after the last. With a byte field a
        // ending at 1 and a 4-byte field b, offset 4 is expected and passes; b at 8 is reported as
        // "between a and b (1..8)". An offset below the expected one is an overlap and lands here
        // too.
        if (f.offset != alignUp(end, f.align)) {
            gaps += std::string(" between ") + before + " and " + f.name + " (" + std::to_string(end) + ".." +
                    std::to_string(f.offset) + ")";
        }
        // Going on from this field's own end reports a hole once and keeps it from spoiling the
        // checks after it.
        end = f.offset + f.size;
        before = f.name;
    }
    // The tail may hold only the padding that rounds the record to its alignment: an end of 13
    // with align 8 allows a size of 16, while 24 means something unlisted follows.
    if (alignUp(end, recordAlign) != recordSize) gaps += std::string(" after ") + before;
    return gaps;
}

namespace detail {

// Compares places, never what lies there. With Songs at 0x1000 and 0x5000, pointers to 0x1240 and
// 0x5240 are both 0x240 in and count as the same. The distance is taken on integers because
// subtracting pointers into different objects is undefined.
inline bool samePointer(const void* a, const Song& songA, const void* b, const Song& songB) {
    if (a == b) return true;
    // Null on one side only is a difference, and its distance from the Song would mean nothing.
    if (a == nullptr || b == nullptr) return false;
    const auto offsetA = reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(&songA);
    const auto offsetB = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(&songB);
    return offsetA == offsetB;
}

// Declared ahead because compareChannel and compareFields call each other. The recursion ends
// after one level, as no Channel field is itself of kind Channels.
inline void compareFields(const std::vector<FieldInfo>& fields, const uint8_t* a, const uint8_t* b, const Song& songA,
                          const Song& songB, const std::string& prefix, bool peaks,
                          std::vector<std::string>* differing);

// The Songs are passed through since channel pointers are measured from the Song, not from the
// channel. The true for peaks changes nothing here: channelPeaks is not among the channel fields.
inline void compareChannel(const Channel& a, const Channel& b, const Song& songA, const Song& songB,
                           const std::string& prefix, std::vector<std::string>* differing) {
    compareFields(channelFields(), reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b), songA,
                  songB, prefix, true, differing);
}

// a and b are the first bytes of two records of the type that fields describes, since the offsets
// are applied unchecked. Names are appended to differing, which is not cleared, so the channel
// passes add to the Song's list.
inline void compareFields(const std::vector<FieldInfo>& fields, const uint8_t* a, const uint8_t* b, const Song& songA,
                          const Song& songB, const std::string& prefix, bool peaks,
                          std::vector<std::string>* differing) {
    for (const FieldInfo& f : fields) {
        if (!peaks && std::strcmp(f.name, "channelPeaks") == 0) continue;
        const uint8_t* fa = a + f.offset;
        const uint8_t* fb = b + f.offset;
        switch (f.kind) {
            case FieldKind::Value:
                if (std::memcmp(fa, fb, f.size) != 0) differing->push_back(prefix + f.name);
                break;
            case FieldKind::Pointers:
                for (size_t i = 0; i < f.size / sizeof(void*); ++i) {
                    const void* pa = nullptr;
                    const void* pb = nullptr;
                    // Copied out because the member has its own pointer type, and reading it
                    // through a const void* lvalue would break the aliasing rules.
                    std::memcpy(&pa, fa + i * sizeof(void*), sizeof pa);
                    std::memcpy(&pb, fb + i * sizeof(void*), sizeof pb);
                    if (!samePointer(pa, songA, pb, songB)) {
                        differing->push_back(prefix + f.name +
                                             (f.size > sizeof(void*) ? "[" + std::to_string(i) + "]" : ""));
                    }
                }
                break;
            case FieldKind::Channels:
                for (size_t c = 0; c < f.size / sizeof(Channel); ++c) {
                    compareChannel(reinterpret_cast<const Channel*>(fa)[c], reinterpret_cast<const Channel*>(fb)[c],
                                   songA, songB, prefix + f.name + "[" + std::to_string(c) + "].", differing);
                }
                break;
        }
    }
}

}  // namespace detail

// The fields in which the two Songs differ, every channel's included; Song::channelPeaks only
// when `comparePeaks`.
inline std::vector<std::string> differingFields(const Song& a, const Song& b, bool comparePeaks = true) {
    std::vector<std::string> differing;
    detail::compareFields(songFields(), reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b), a,
                          b, "", comparePeaks, &differing);
    return differing;
}

// For EXPECT_TRUE: success when no field differs, else the list of those that do.
inline ::testing::AssertionResult sameState(const Song& a, const Song& b, bool comparePeaks = true) {
    const std::vector<std::string> differing = differingFields(a, b, comparePeaks);
    if (differing.empty()) return ::testing::AssertionSuccess();
    std::string list;
    // The first name gets no comma, so two differences read "2 fields differ: outputRate,
    // channels[3].phase".
    for (const std::string& name : differing) list += (list.empty() ? "" : ", ") + name;
    return ::testing::AssertionFailure() << differing.size() << " fields differ: " << list;
}

}  // namespace tickplay::test
