#include "player/status_line.h"

#include <algorithm>
#include <vector>

#include "cli/song_facts.h"
#include "engine/module/song.h"

namespace tickplay {
namespace {

constexpr const char* kSeparator = "  ";
constexpr size_t kSeparatorColumns = 2;
constexpr const char* kPausedText = "paused";
constexpr size_t kPausedColumns = 6;
constexpr size_t kSpeedDigits = 3;  // ticks per row, 0..255
constexpr size_t kMinRowDigits = 2;
constexpr size_t kMessageColumns = 24;  // the room a message is given before the row and position make way

// A meter level per channel: silent, then one eighth to full.
constexpr const char* kMeter[kMeterLevels + 1] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                                  "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr const char* kMutedMeter = "-";

// The fields, in the order they are shown; a narrow line keeps them in the order of kKept.
enum Field { kClock, kPosition, kRow, kSpeed, kTrack, kMeters, kLoop, kGain, kFieldCount };
constexpr Field kKept[] = {kClock, kMeters, kPosition, kRow, kTrack, kSpeed, kLoop, kGain};

size_t digitsOf(uint64_t n) {
    size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

std::string padLeft(std::string text, size_t width, char fill) {
    if (text.size() < width) text.insert(0, width - text.size(), fill);
    return text;
}

std::string padRight(std::string text, size_t width) {
    const size_t columns = textColumns(text);
    if (columns < width) text.append(width - columns, ' ');
    return text;
}

// The first `columns` characters of a UTF-8 text.
std::string cutToColumns(const std::string& text, size_t columns) {
    size_t seen = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen == columns) return text.substr(0, at);
        ++seen;
    }
    return text;
}

std::string clockField(const StatusFacts& f) {
    const std::string total = clockText(f.totalBlocks);
    return padLeft(clockText(f.songBlock + 1), total.size(), ' ') + "/" + total;
}

std::string metersField(const StatusFacts& f) {
    if (f.paused) return kPausedText;
    std::string meters;
    for (uint32_t ch = 0; ch < f.channelCount && ch < kMaxChannels; ++ch)
        meters += (f.muted >> ch & 1u) != 0 ? kMutedMeter : kMeter[std::min<int>(f.meterLevels[ch], kMeterLevels)];
    return meters;
}

struct Laid {
    std::string text;  // what the field shows now
    size_t width;      // what it always takes (0: the field is not shown for this song)
};

std::vector<Laid> layFields(const StatusFacts& f) {
    std::vector<Laid> fields(kFieldCount);
    const std::string clock = clockField(f);
    fields[kClock] = {clock, textColumns(clock)};
    const std::string count = std::to_string(f.positionCount);
    fields[kPosition] = {"pos " + padLeft(std::to_string(f.position + 1), count.size(), '0') + "/" + count,
                         4 + 2 * count.size() + 1};
    const size_t rowDigits = std::max(kMinRowDigits, digitsOf(f.rowCount > 0 ? f.rowCount - 1 : 0));
    fields[kRow] = {"row " + padLeft(std::to_string(f.row), rowDigits, '0'), 4 + rowDigits};
    fields[kSpeed] = {"spd " + std::to_string(f.ticksPerRow), 4 + kSpeedDigits};
    if (f.trackCount > 1) {
        const std::string tracks = std::to_string(f.trackCount);
        fields[kTrack] = {"track " + padLeft(std::to_string(f.track), tracks.size(), ' ') + "/" + tracks,
                          6 + 2 * tracks.size() + 1};
    } else {
        fields[kTrack] = {"", 0};
    }
    fields[kMeters] = {metersField(f), std::max<size_t>(f.channelCount, kPausedColumns)};
    fields[kGain] = {f.gainDb == 0 ? "" : std::string("gain ") + (f.gainDb > 0 ? "+" : "") + std::to_string(f.gainDb),
                     8};
    fields[kLoop] = {f.looping ? "loop" : "", 4};
    return fields;
}

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

size_t textColumns(const std::string& text) {
    size_t columns = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

uint8_t meterLevel(uint16_t peak) {
    const uint32_t level = (uint32_t{peak} * kMeterLevels + kChannelPeakFull - 1) / kChannelPeakFull;
    return static_cast<uint8_t>(level > kMeterLevels ? kMeterLevels : level);
}

std::string statusLine(const StatusFacts& facts, const std::string& message, size_t room) {
    const std::vector<Laid> fields = layFields(facts);
    const Laid& clock = fields[kClock];
    // The fields kept at this width; which they are depends on the width and the song alone,
    // never on what they show, so none moves while the song plays.
    bool kept[kFieldCount] = {};
    size_t used = 0;
    for (Field field : kKept) {
        const size_t width = fields[field].width;
        if (width == 0) continue;
        const size_t need = used == 0 ? width : used + kSeparatorColumns + width;
        if (need > room) {
            if (field == kClock) return cutToColumns(clock.text, room);  // never at 20 columns or more
            continue;
        }
        kept[field] = true;
        used = need;
    }
    // A message, or "paused" with no room for the meters, after the clock, the position and the
    // row as far as they leave it room: the row goes first, then the position.
    const std::string said = !message.empty() ? message : facts.paused && !kept[kMeters] ? kPausedText : "";
    if (!said.empty()) {
        const size_t wanted = std::min(textColumns(said), kMessageColumns);
        const auto before = [&](bool position, bool row) {
            return fields[kClock].width + kSeparatorColumns +
                   (position ? fields[kPosition].width + kSeparatorColumns : 0) +
                   (row ? fields[kRow].width + kSeparatorColumns : 0);
        };
        bool position = kept[kPosition];
        bool row = kept[kRow];
        if (row && before(position, row) + wanted > room) row = false;
        if (position && before(position, row) + wanted > room) position = false;
        std::string line = padRight(clock.text, clock.width) + kSeparator;
        if (position) line += padRight(fields[kPosition].text, fields[kPosition].width) + kSeparator;
        if (row) line += padRight(fields[kRow].text, fields[kRow].width) + kSeparator;
        return trimRight(cutToColumns(line + said, room));
    }
    std::string line;
    for (size_t field = 0; field < kFieldCount; ++field) {
        if (!kept[field]) continue;
        if (!line.empty()) line += kSeparator;
        line += padRight(fields[field].text, fields[field].width);
    }
    return trimRight(line);
}

std::string finalLine(const std::string& reason, const StatusFacts& facts, size_t room) {
    const std::string word = reason.substr(0, reason.find(' '));
    const std::string position = std::to_string(facts.position + 1) + "/" + std::to_string(facts.positionCount);
    const std::string row = std::to_string(facts.row);
    const std::string after = clockText(facts.songBlock);
    const std::string total = facts.totalBlocks != 0 ? " of " + clockText(facts.totalBlocks) : "";
    // From the whole line down to the first word alone: the first that fits.
    const std::string forms[] = {
        reason + " at position " + position + ", row " + row + ", after " + after + total,
        word + " at position " + position + ", row " + row + ", after " + after + total,
        word + " at position " + position + ", after " + after + total,
        word + " at position " + position + ", after " + after,
        word + " at pos " + position + ", " + after,
        word + " at " + after,
        word,
    };
    for (const std::string& form : forms)
        if (textColumns(form) <= room) return form;
    return cutToColumns(word, room);
}

}  // namespace tickplay
