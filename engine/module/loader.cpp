// loadSong and freeSong: a module image parsed into the one Song block.
//
// The image is read twice through a bounded ImageReader. The first pass checks the whole image
// (every part inside the image, every value inside the data model the replay indexes with) and
// counts the script entries, so the block can be sized exactly. Only then is the block
// allocated, cleared and filled by the second pass. An image the replay cannot play safely is
// rejected with its reason and nothing allocated stays behind.

#include <algorithm>
#include <cstdlib>
#include <span>

#include "engine/module/image_reader.h"
#include "engine/module/song.h"
#include "engine/module/subsong.h"
#include "engine/waves/wave_bank.h"

namespace tickplay {
namespace {

constexpr size_t kHeaderBytes = 16;
constexpr uint8_t kEmptyRow = 0x3F;  // first byte of a one-byte empty row
constexpr size_t kFullRowBytes = 5;
constexpr size_t kInstrumentHeaderBytes = 22;
constexpr size_t kScriptLengthByte = 21;  // script entry count, in the instrument header
constexpr size_t kScriptEntryBytes = 5;
constexpr uint32_t kMaxTrackLength = kMaxRows;  // loader limit, rows per track
constexpr uint16_t kMaxChannelCount = kMaxChannels;
constexpr uint8_t kMaxStereoSeparation = 4;
constexpr uint8_t kMaxRowNote = kHighestNote;             // highest note periodTable holds
constexpr uint8_t kMaxWaveLengthCode = kLongestWaveCode;  // waves of 4 << 5 = 128 samples
constexpr uint8_t kMaxScriptWaveform = 4;                 // 1 triangle .. 4 noise
constexpr uint8_t kWaveSelectorMask = 0x07;
constexpr uint32_t kUnityGain = 256;  // mixGain of 100 %
constexpr uint32_t kPercent = 100;

// Pan positions of the left-side and right-side channels by stereo separation 0..4.
constexpr uint32_t kPanLeftDefault[kMaxStereoSeparation + 1] = {128, 96, 64, 32, 0};
constexpr uint32_t kPanRightDefault[kMaxStereoSeparation + 1] = {128, 160, 193, 225, 255};

struct Header {
    uint8_t formatVersion;
    uint16_t nameOffset;       // offset of the name block from the image start
    bool track0Omitted;        // track 0 is all empty rows and not stored
    uint8_t speedMultiplier;   // 1..4
    uint16_t positionCount;    // 12-bit field
    uint16_t channelCount;     // 4..67 from the 6-bit field
    uint16_t restartPosition;  // 10-bit field, not yet clamped
    uint8_t trackLength;
    uint8_t lastTrack;
    uint8_t instrumentCount;
    uint8_t subsongCount;
    uint8_t mixGainPercent;
    uint8_t stereoSeparation;
};

bool readHeader(ImageReader* r, Header* h) {
    const uint8_t* b = nullptr;
    if (!r->take(kHeaderBytes, &b)) return false;
    // Bytes 0..2 hold the magic "HVL"; it is not tested.
    h->formatVersion = b[3];
    h->nameOffset = static_cast<uint16_t>((b[4] << 8) | b[5]);
    h->track0Omitted = (b[6] & 0x80) != 0;
    h->speedMultiplier = static_cast<uint8_t>(((b[6] >> 5) & 0x03) + 1);
    h->positionCount = static_cast<uint16_t>(((b[6] & 0x0F) << 8) | b[7]);
    h->channelCount = static_cast<uint16_t>((b[8] >> 2) + 4);
    h->restartPosition = static_cast<uint16_t>(((b[8] & 0x03) << 8) | b[9]);
    h->trackLength = b[10];
    h->lastTrack = b[11];
    h->instrumentCount = b[12];
    h->subsongCount = b[13];
    h->mixGainPercent = b[14];
    h->stereoSeparation = b[15];
    return true;
}

// The loader's limits, then the header values the replay would index out of range with.
LoadError checkHeader(const Header& h) {
    if (h.positionCount > kMaxPositions) return LoadError::TooManyPositions;
    if (h.trackLength > kMaxTrackLength) return LoadError::TrackTooLong;
    if (h.instrumentCount > kMaxInstruments) return LoadError::TooManyInstruments;
    if (h.channelCount > kMaxChannelCount) return LoadError::TooManyChannels;
    if (h.stereoSeparation > kMaxStereoSeparation) return LoadError::BadStereoSeparation;
    if (h.positionCount == 0) return LoadError::NoPositions;
    if (h.trackLength == 0) return LoadError::ZeroTrackLength;
    return LoadError::None;
}

uint32_t storedTracks(const Header& h) { return uint32_t{h.lastTrack} + 1 - (h.track0Omitted ? 1 : 0); }

// ---- First pass: check the body of the image and count the script entries ----

LoadError scanSubsongs(ImageReader* r, const Header& h) {
    for (uint32_t i = 0; i < h.subsongCount; ++i) {
        uint16_t start = 0;
        if (!r->u16(&start)) return LoadError::Truncated;
        if (start >= h.positionCount) return LoadError::BadSubsongStart;
    }
    return LoadError::None;
}

LoadError scanPositions(ImageReader* r, const Header& h) {
    for (uint32_t p = 0; p < h.positionCount; ++p) {
        const uint8_t* pairs = nullptr;
        if (!r->take(size_t{2} * h.channelCount, &pairs)) return LoadError::Truncated;
        for (uint32_t c = 0; c < h.channelCount; ++c) {
            if (pairs[2 * c] > h.lastTrack) return LoadError::BadTrackNumber;
        }
    }
    return LoadError::None;
}

LoadError scanTracks(ImageReader* r, const Header& h) {
    const uint32_t rows = storedTracks(h) * h.trackLength;
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t first = 0;
        if (!r->peek(&first)) return LoadError::Truncated;
        if (first == kEmptyRow) {
            r->skip(1);
            continue;
        }
        if (!r->skip(kFullRowBytes)) return LoadError::Truncated;
        if (first > kMaxRowNote) return LoadError::BadNote;
    }
    return LoadError::None;
}

LoadError scanInstruments(ImageReader* r, const Header& h, uint32_t* scriptEntries) {
    *scriptEntries = 0;
    for (uint32_t i = 0; i < h.instrumentCount; ++i) {
        const uint8_t* b = nullptr;
        if (!r->take(kInstrumentHeaderBytes, &b)) return LoadError::Truncated;
        if ((b[1] & kWaveSelectorMask) > kMaxWaveLengthCode) return LoadError::BadWaveLength;
        const uint32_t length = b[kScriptLengthByte];
        const uint8_t* entries = nullptr;
        if (!r->take(length * kScriptEntryBytes, &entries)) return LoadError::Truncated;
        for (uint32_t e = 0; e < length; ++e) {
            if ((entries[e * kScriptEntryBytes + 1] & kWaveSelectorMask) > kMaxScriptWaveform) {
                return LoadError::BadScriptWaveform;
            }
        }
        *scriptEntries += length;
    }
    return LoadError::None;
}

LoadError scanImage(std::span<const uint8_t> image, Header* h, uint32_t* scriptEntries) {
    ImageReader r(image);
    if (!readHeader(&r, h)) return LoadError::Truncated;
    LoadError error = checkHeader(*h);
    if (error == LoadError::None) error = scanSubsongs(&r, *h);
    if (error == LoadError::None) error = scanPositions(&r, *h);
    if (error == LoadError::None) error = scanTracks(&r, *h);
    if (error == LoadError::None) error = scanInstruments(&r, *h, scriptEntries);
    // The name block is found through the name offset and may lie partly or wholly past the
    // image's end: missing names are empty, so it is not checked here.
    return error;
}

// ---- The block: fixed part, positions, instruments, subsong starts, script entries ----

constexpr size_t alignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

struct BlockLayout {
    size_t positions;  // byte offsets from the block start
    size_t instruments;
    size_t subsongStarts;
    size_t scriptEntries;
    size_t total;
};

BlockLayout layoutBlock(const Header& h, uint32_t scriptEntries) {
    BlockLayout b{};
    b.positions = alignUp(sizeof(Song), alignof(SongPosition));
    b.instruments = alignUp(b.positions + h.positionCount * sizeof(SongPosition), alignof(Instrument));
    b.subsongStarts = alignUp(b.instruments + (size_t{h.instrumentCount} + 1) * sizeof(Instrument), alignof(uint16_t));
    b.scriptEntries = alignUp(b.subsongStarts + h.subsongCount * sizeof(uint16_t), alignof(ScriptEntry));
    b.total = b.scriptEntries + scriptEntries * sizeof(ScriptEntry);
    return b;
}

// ---- Second pass: fill the block ----

void fillFixedPart(Song* song, const Header& h, uint32_t outputRate) {
    song->formatVersion = h.formatVersion;
    song->outputRate = outputRate;
    const int8_t* unfiltered = waveBank.blocks[kUnfilteredBlock];
    song->waveSource[0] = unfiltered + kTriangleSetOffset;
    song->waveSource[1] = unfiltered + kSawtoothSetOffset;
    song->waveSource[2] = nullptr;  // the square of the channel in hand, set before each use
    song->waveSource[3] = unfiltered + kNoiseOffset;
    song->positionCount = h.positionCount;
    song->channelCount = h.channelCount;
    // A restart position past the song continues at its last position.
    song->restartPosition =
        h.restartPosition < h.positionCount ? h.restartPosition : static_cast<uint16_t>(h.positionCount - 1);
    song->speedMultiplier = h.speedMultiplier;
    song->trackLength = h.trackLength;
    song->lastTrack = h.lastTrack;
    song->instrumentCount = h.instrumentCount;
    song->subsongCount = h.subsongCount;
    song->mixGain = uint32_t{h.mixGainPercent} * kUnityGain / kPercent;
    song->panLeftDefault = kPanLeftDefault[h.stereoSeparation];
    song->panRightDefault = kPanRightDefault[h.stereoSeparation];
}

bool readSubsongStarts(ImageReader* r, uint16_t* starts, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!r->u16(&starts[i])) return false;
    }
    return true;
}

bool readPositions(ImageReader* r, Song* song, SongPosition* positions) {
    for (uint32_t p = 0; p < song->positionCount; ++p) {
        for (uint32_t c = 0; c < song->channelCount; ++c) {
            uint8_t track = 0;
            uint8_t transpose = 0;
            if (!r->u8(&track) || !r->u8(&transpose)) return false;
            positions[p].track[c] = track;
            positions[p].transpose[c] = static_cast<int8_t>(transpose);
        }
    }
    return true;
}

bool readRow(ImageReader* r, TrackRow* row) {
    uint8_t first = 0;
    if (!r->peek(&first)) return false;
    if (first == kEmptyRow) {
        *row = TrackRow{};
        return r->skip(1);
    }
    const uint8_t* b = nullptr;
    if (!r->take(kFullRowBytes, &b)) return false;
    row->note = b[0];
    row->instrument = b[1];
    row->command = static_cast<uint8_t>(b[2] >> 4);
    row->param = b[3];
    row->command2 = static_cast<uint8_t>(b[2] & 0x0F);
    row->param2 = b[4];
    return true;
}

bool readTracks(ImageReader* r, Song* song, bool track0Omitted) {
    for (uint32_t t = 0; t <= song->lastTrack; ++t) {
        for (uint32_t i = 0; i < song->trackLength; ++i) {
            if (t == 0 && track0Omitted) {
                song->tracks[0][i] = TrackRow{};  // not stored: all empty rows
            } else if (!readRow(r, &song->tracks[t][i])) {
                return false;
            }
        }
    }
    return true;
}

void decodeInstrumentHeader(const uint8_t* b, Instrument* ins) {
    ins->volume = b[0];
    ins->waveLength = static_cast<uint8_t>(b[1] & 0x07);
    // The filter speed is six bits: bits 0..4 from byte 1 bits 3..7, bit 5 from byte 12 bit 7.
    ins->filterSpeed = static_cast<uint8_t>((b[1] >> 3) | ((b[12] & 0x80) >> 2));
    ins->envelope.attackFrames = b[2];
    ins->envelope.attackVolume = b[3];
    ins->envelope.decayFrames = b[4];
    ins->envelope.decayVolume = b[5];
    ins->envelope.sustainFrames = b[6];
    ins->envelope.releaseFrames = b[7];
    ins->envelope.releaseVolume = b[8];
    // Bytes 9..11 are not read.
    ins->filterLow = static_cast<uint8_t>(b[12] & 0x7F);
    ins->vibratoDelay = b[13];
    ins->vibratoDepth = static_cast<uint8_t>(b[14] & 0x0F);
    ins->hardCutFrames = static_cast<uint8_t>((b[14] >> 4) & 0x07);
    ins->hardCutRelease = static_cast<uint8_t>(b[14] >> 7);
    ins->vibratoSpeed = b[15];
    ins->squareLow = b[16];
    ins->squareHigh = b[17];
    ins->squareSpeed = b[18];
    ins->filterHigh = static_cast<uint8_t>(b[19] & 0x3F);
    ins->script.speed = b[20];
    ins->script.length = b[kScriptLengthByte];
}

void decodeScriptEntry(const uint8_t* b, ScriptEntry* entry) {
    entry->command[0] = static_cast<uint8_t>(b[0] & 0x0F);
    entry->waveform = static_cast<uint8_t>(b[1] & kWaveSelectorMask);
    entry->command[1] = static_cast<uint8_t>((b[1] >> 3) & 0x0F);
    entry->note = static_cast<uint8_t>(b[2] & 0x3F);
    entry->fixed = static_cast<int16_t>((b[2] >> 6) & 1);
    entry->param[0] = b[3];
    entry->param[1] = b[4];
}

// Instruments 1..instrumentCount with their script entries, and their names from *names.
bool readInstruments(ImageReader* r, ImageReader* names, Instrument* instruments, ScriptEntry* entries,
                     uint32_t count) {
    ScriptEntry* nextEntry = entries;
    for (uint32_t i = 1; i <= count; ++i) {
        Instrument* ins = &instruments[i];
        // A name at or past the image's end is empty (the block is cleared) and the cursor stays.
        if (!names->atEnd()) names->nulString(ins->name, sizeof ins->name);
        const uint8_t* header = nullptr;
        if (!r->take(kInstrumentHeaderBytes, &header)) return false;
        decodeInstrumentHeader(header, ins);
        ins->script.entries = nextEntry;
        for (int16_t e = 0; e < ins->script.length; ++e) {
            const uint8_t* b = nullptr;
            if (!r->take(kScriptEntryBytes, &b)) return false;
            decodeScriptEntry(b, nextEntry++);
        }
    }
    return true;
}

}  // namespace

Song* loadSong(const uint8_t* data, uint32_t length, uint32_t outputRate, LoadError* error) {
    // The waves and pan gains the song will point into and read exist before it does.
    ensureWaveBank();
    // No image at all reads as an empty one.
    const std::span<const uint8_t> image = data != nullptr ? std::span(data, length) : std::span<const uint8_t>{};
    LoadError ignored = LoadError::None;
    LoadError& result = error != nullptr ? *error : ignored;

    Header h{};
    uint32_t scriptEntries = 0;
    result = scanImage(image, &h, &scriptEntries);
    if (result != LoadError::None) return nullptr;

    const BlockLayout layout = layoutBlock(h, scriptEntries);
    // Cleared, so the rows and tracks the image does not store read as empty rows and the
    // channel fields the reset keeps (instrument, waveSourcePtr) start as null.
    void* block = std::calloc(1, layout.total);
    if (block == nullptr) {
        result = LoadError::OutOfMemory;
        return nullptr;
    }
    // The records are plain implicit-lifetime types: the allocation creates them.
    uint8_t* base = static_cast<uint8_t*>(block);
    auto* song = static_cast<Song*>(block);
    auto* positions = reinterpret_cast<SongPosition*>(base + layout.positions);
    auto* instruments = reinterpret_cast<Instrument*>(base + layout.instruments);
    auto* subsongStarts = reinterpret_cast<uint16_t*>(base + layout.subsongStarts);
    auto* entries = reinterpret_cast<ScriptEntry*>(base + layout.scriptEntries);
    song->positions = positions;
    song->instruments = instruments;
    song->subsongStarts = subsongStarts;
    fillFixedPart(song, h, outputRate);

    // Title and instrument names: each one copied up to 128 bytes, the next one beginning
    // after the previous one's own NUL, even for a title of 128 bytes or more.
    ImageReader names(image, h.nameOffset);
    names.nulString(song->name, sizeof song->name);

    ImageReader body(image, kHeaderBytes);
    const bool complete = readSubsongStarts(&body, subsongStarts, h.subsongCount) &&
                          readPositions(&body, song, positions) && readTracks(&body, song, h.track0Omitted) &&
                          readInstruments(&body, &names, instruments, entries, h.instrumentCount);
    if (!complete) {  // the first pass has checked every read; this stays as the last guard
        std::free(block);
        result = LoadError::Truncated;
        return nullptr;
    }

    startSubsong(song, 0);
    return song;
}

Song* loadSong(std::span<const uint8_t> image, uint32_t outputRate, LoadError* error) {
    // Everything the loader reads lies within the first few hundred kilobytes, so a longer
    // image is read the same through its first 4 GiB.
    const auto length = static_cast<uint32_t>(std::min<size_t>(image.size(), UINT32_MAX));
    return loadSong(image.data(), length, outputRate, error);
}

bool hasModuleMagic(std::span<const uint8_t> image) {
    return image.size() >= 3 && image[0] == 'H' && image[1] == 'V' && image[2] == 'L';
}

void freeSong(Song* song) { std::free(song); }

}  // namespace tickplay
