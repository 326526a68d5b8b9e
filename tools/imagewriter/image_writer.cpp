// Module image bytes from a ModuleDesc, in the order the loader reads them.

#include "tools/imagewriter/image_writer.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tickplay::image {
namespace {

constexpr uint8_t kEmptyRow = 0x3F;
constexpr size_t kMaxEncodablePositions = 0xFFF;    // 12-bit field
constexpr size_t kMaxEncodableRestart = 0x3FF;      // 10-bit field
constexpr size_t kMaxEncodableChannels = 4 + 0x3F;  // channel count minus 4 in six bits
constexpr size_t kMaxEncodableTracks = 256;
constexpr size_t kMaxEncodableCount = 0xFF;  // instrument, subsong and script entry counts
constexpr size_t kMaxNameOffset = 0xFFFF;

Error unwritable(const std::string& what) { return Error{"image writer: " + what}; }

// High byte first: 0x0123 is stored as 01 23.
void put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// Parameters count too: a row with only a param set is not empty and is stored in full, so nothing
// the description states is lost.
bool isEmpty(const Row& r) {
    return r.note == 0 && r.instrument == 0 && r.command == 0 && r.param == 0 && r.command2 == 0 && r.param2 == 0;
}

bool isEmptyTrack(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        if (!isEmpty(r)) return false;
    }
    return true;
}

// Tests what the layout can hold, not what the loader accepts, so 67 channels pass. The header
// code relies on it: channels - 4 and speedMultiplier - 1 must not go below zero, and the counts
// must fit their bits.
Error checkEncodable(const ModuleDesc& d) {
    if (d.channels < 4 || d.channels > kMaxEncodableChannels) return unwritable("channel count must be 4..67");
    if (d.speedMultiplier < 1 || d.speedMultiplier > 4) return unwritable("speed multiplier must be 1..4");
    if (d.restartPosition > kMaxEncodableRestart) return unwritable("restart position does not fit 10 bits");
    if (d.positions.size() > kMaxEncodablePositions) return unwritable("more than 4095 positions");
    if (d.tracks.size() > kMaxEncodableTracks) return unwritable("more than 256 tracks");
    if (d.instruments.size() > kMaxEncodableCount) return unwritable("more than 255 instruments");
    if (d.subsongs.size() > kMaxEncodableCount) return unwritable("more than 255 subsongs");
    for (const auto& position : d.positions) {
        if (position.size() > d.channels) return unwritable("a position names more channels than the song has");
    }
    for (const auto& track : d.tracks) {
        if (track.size() > d.trackLength) return unwritable("a track holds more rows than the track length");
        for (const Row& r : track) {
            // A full row starting with 0x3F would read back as an empty row.
            if (r.note == kEmptyRow && !isEmpty(r)) return unwritable("note 63 cannot be stored");
        }
    }
    for (const auto& ins : d.instruments) {
        if (ins.script.size() > kMaxEncodableCount) return unwritable("a script has more than 255 entries");
    }
    return {};
}

// An empty row takes one byte and any other row five, so a track's size in bytes depends on its
// content. The two commands share the third byte: command 0xC with command2 0x3 gives 0xC3.
void writeRow(std::vector<uint8_t>* out, const Row& r) {
    if (isEmpty(r)) {
        out->push_back(kEmptyRow);
        return;
    }
    out->push_back(r.note);
    out->push_back(r.instrument);
    out->push_back(static_cast<uint8_t>((r.command << 4) | (r.command2 & 0x0F)));
    out->push_back(r.param);
    out->push_back(r.param2);
}

// Writes 22 fixed bytes, then five for each script entry; the last fixed byte is the entry count.
// The six bits of filterSpeed are split: the low five sit above waveLength in the second byte, the
// sixth is the top bit of the filterLow byte. With waveLength 3, filterLow 0 and filterSpeed 0x25
// those bytes are 0x2B and 0x80.
void writeInstrument(std::vector<uint8_t>* out, const InstrumentDesc& ins) {
    const uint8_t header[22] = {
        ins.volume,
        static_cast<uint8_t>((ins.waveLength & 0x07) | ((ins.filterSpeed & 0x1F) << 3)),
        ins.attackFrames,
        ins.attackVolume,
        ins.decayFrames,
        ins.decayVolume,
        ins.sustainFrames,
        ins.releaseFrames,
        ins.releaseVolume,
        0,
        0,
        0,
        static_cast<uint8_t>((ins.filterLow & 0x7F) | ((ins.filterSpeed & 0x20) << 2)),
        ins.vibratoDelay,
        static_cast<uint8_t>((ins.vibratoDepth & 0x0F) | ((ins.hardCutFrames & 0x07) << 4) |
                             (ins.hardCutRelease ? 0x80 : 0)),
        ins.vibratoSpeed,
        ins.squareLow,
        ins.squareHigh,
        ins.squareSpeed,
        static_cast<uint8_t>(ins.filterHigh & 0x3F),
        ins.scriptSpeed,
        static_cast<uint8_t>(ins.script.size()),
    };
    out->insert(out->end(), header, header + sizeof header);
    for (const ScriptLine& s : ins.script) {
        out->push_back(static_cast<uint8_t>(s.command & 0x0F));
        // Waveform in the low three bits, the second command above it: waveform 3 with command2
        // 0xC gives 0x63.
        out->push_back(static_cast<uint8_t>((s.waveform & 0x07) | ((s.command2 & 0x0F) << 3)));
        out->push_back(static_cast<uint8_t>((s.note & 0x3F) | (s.fixed ? 0x40 : 0)));
        out->push_back(s.param);
        out->push_back(s.param2);
    }
}

// No length is stored; the zero byte marks where the name ends.
void writeName(std::vector<uint8_t>* out, const std::string& name) {
    out->insert(out->end(), name.begin(), name.end());
    out->push_back(0);
}

}  // namespace

// The bytes grow in a local vector that is moved to *image only at the very end, so each error
// return leaves the caller's vector untouched.
Error encodeImage(const ModuleDesc& d, std::vector<uint8_t>* image) {
    if (Error error = checkEncodable(d)) return error;
    // The index of the last track rather than the count, which lets 256 tracks fit one byte as
    // 255. An empty list gives 0 instead of wrapping around.
    const size_t storedLast = d.tracks.empty() ? 0 : d.tracks.size() - 1;
    // The request alone is not enough: a track 0 with any non-empty row is still written, as
    // dropping it would lose its notes.
    const bool omitTrack0 = d.omitEmptyTrack0 && (d.tracks.empty() || isEmptyTrack(d.tracks[0]));
    const size_t positions = d.positions.size();

    std::vector<uint8_t> out = {'H', 'V', 'L', d.formatVersion, 0, 0};  // name offset patched below
    // Top bit for the omitted track 0, two bits for the multiplier less one, low four bits for the
    // top of the position count. With track 0 omitted, multiplier 2 and 300 positions (0x12C) this
    // byte is 0xA1 and the next 0x2C.
    out.push_back(static_cast<uint8_t>((omitTrack0 ? 0x80u : 0u) | ((d.speedMultiplier - 1u) << 5) | (positions >> 8)));
    out.push_back(static_cast<uint8_t>(positions));
    // Eight channels and restart position 258 (0x102) give 0x11 here and 0x02 in the next byte.
    out.push_back(static_cast<uint8_t>(((d.channels - 4) << 2) | (d.restartPosition >> 8)));
    out.push_back(static_cast<uint8_t>(d.restartPosition));
    out.push_back(d.trackLength);
    out.push_back(static_cast<uint8_t>(storedLast));
    out.push_back(static_cast<uint8_t>(d.instruments.size()));
    out.push_back(static_cast<uint8_t>(d.subsongs.size()));
    out.push_back(d.mixGain);
    out.push_back(d.stereoSeparation);

    for (uint16_t start : d.subsongs) put16(&out, start);

    for (const auto& position : d.positions) {
        // No per-position count is stored, so a short position is padded until each one takes
        // channels * 2 bytes.
        for (size_t c = 0; c < d.channels; ++c) {
            const PositionChannel pc = c < position.size() ? position[c] : PositionChannel{};
            out.push_back(pc.track);
            out.push_back(static_cast<uint8_t>(pc.transpose));
        }
    }

    // With track 0 omitted and no other track the loop writes nothing. The null case is an empty
    // track list with omission turned off: track 0 is then written as trackLength empty rows.
    for (size_t t = omitTrack0 ? 1 : 0; t <= storedLast; ++t) {
        const std::vector<Row>* rows = t < d.tracks.size() ? &d.tracks[t] : nullptr;
        for (size_t i = 0; i < d.trackLength; ++i) {
            writeRow(&out, rows != nullptr && i < rows->size() ? (*rows)[i] : Row{});
        }
    }

    for (const InstrumentDesc& ins : d.instruments) writeInstrument(&out, ins);

    // Known only now, since rows and scripts vary in size; the two zero bytes reserved at offsets
    // 4 and 5 receive it, high byte first.
    const size_t nameOffset = out.size();
    if (nameOffset > kMaxNameOffset) return unwritable("the name block starts beyond offset 65535");
    out[4] = static_cast<uint8_t>(nameOffset >> 8);
    out[5] = static_cast<uint8_t>(nameOffset);
    writeName(&out, d.title);
    for (const InstrumentDesc& ins : d.instruments) writeName(&out, ins.name);
    *image = std::move(out);
    return {};
}

// Suits only descriptions known to fit; code that takes a description from a user calls
// encodeImage and handles the error itself.
std::vector<uint8_t> writeImage(const ModuleDesc& desc) {
    std::vector<uint8_t> image;
    if (const Error error = encodeImage(desc, &image)) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        std::abort();
    }
    return image;
}

}  // namespace tickplay::image
