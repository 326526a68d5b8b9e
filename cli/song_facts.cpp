/*
 * Turns a loaded song into text for the user and measures how long it plays. Names pass through
 * one helper that bounds and cleans them, and both the title and the instrument list rely on it.
 * Length comes from starting a separate song from the image and skipping through it, so a song
 * already playing is not disturbed. A length of 0 means unknown throughout, and the clock text
 * shows it as such.
 */
#include "cli/song_facts.h"

#include <cstdio>
#include <cstring>

#include "cli/module_file.h"
#include "cli/safe_text.h"
#include "engine/mixer/block.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "engine/replay/song_end.h"
#include "io/console.h"

namespace tickplay {
namespace {

// A text field of the module, shown safely: it comes from the file.
std::string fixedText(const char* text, size_t size) {
    // strnlen stops at the field's end, since a name that fills its array may have no NUL.
    return cli::safeText(std::string_view(text, strnlen(text, size)));
}

}  // namespace

std::string songTitle(const Song& song) {
    std::string title = fixedText(song.name, sizeof song.name);
    return title.empty() ? "(untitled)" : title;
}

uint64_t songLengthBlocks(const std::vector<uint8_t>& image, uint32_t subsong, uint32_t loops, PositionTimes* times) {
    // Cleared before any early return, so a failed start leaves no times from an earlier song.
    if (times != nullptr) clearPositionTimes(times);
    if (loops == 0 && times == nullptr) return 0;
    SongPtr counted;
    if (startSong(image, subsong, &counted)) return 0;
    // With loops 0 the pass runs only to fill `times`; one end is enough for that, and the length
    // returned is still 0.
    SongEndCount ends(loops == 0 ? 1 : loops);
    const uint64_t blocks = skipToEnd(counted.get(), &ends, kMaxCountedBlocks, times);
    return loops != 0 && ends.complete() ? blocks : 0;
}

std::string clockText(uint64_t blocks, ClockDigits digits) {
    if (blocks == 0 && digits == ClockDigits::Seconds) return "-:--";
    // Five blocks make a tenth, and fractions are dropped: 123 blocks give 24 tenths, "0:02" or
    // "0:02.4". 186250 blocks give 3725 seconds, "1:02:05".
    const uint64_t tenths = blocks / (kBlocksPerSecond / 10);
    const auto seconds = static_cast<unsigned long long>(tenths / 10);
    char text[48];
    int used = seconds >= 3600 ? std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", seconds / 3600,
                                               seconds / 60 % 60, seconds % 60)
                               : std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
    if (digits == ClockDigits::Tenths && used > 0) {
        std::snprintf(text + used, sizeof text - static_cast<size_t>(used), ".%llu",
                      static_cast<unsigned long long>(tenths % 10));
    }
    return text;
}

std::string instrumentList(const Song& song) {
    std::string list;
    // Instruments are numbered from 1, so the last index equals instrumentCount. Skipped unnamed
    // ones still use up their number.
    for (int i = 1; i <= song.instrumentCount; ++i) {
        const std::string name = fixedText(song.instruments[i].name, sizeof song.instruments[i].name);
        if (name.empty()) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%3d ", i);
        list += std::string(number) + name + "\n";
    }
    return list;
}

void printSongFacts(const Song& song, uint64_t lengthBlocks) {
    std::string facts = "title: " + songTitle(song) + "\n";
    facts += "channels: " + std::to_string(song.channelCount) + ", positions: " + std::to_string(song.positionCount) +
             ", subsongs: " +
             (song.subsongCount == 0 ? std::string("none but the whole song (0)")
                                     : "0 to " + std::to_string(song.subsongCount)) +
             ", length: " + clockText(lengthBlocks) + "\n";
    facts += "instruments: " + std::to_string(song.instrumentCount) + "\n" + instrumentList(song);
    io::writeMessage(io::ConsoleStream::Out, {facts});
}

}  // namespace tickplay
