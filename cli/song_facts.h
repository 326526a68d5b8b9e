#pragma once
// What the player tells about a song: its title, its length from a counting pass, and the facts
// --info prints before playing.

#include <cstdint>
#include <string>
#include <vector>

namespace tickplay {
struct Song;
struct PositionTimes;

// The longest song a counting pass measures: one hour. Longer ones count as of unknown length.
constexpr uint64_t kMaxCountedBlocks = 3600 * 50;

// The title, or "(untitled)" for a module without one. The title and the instrument names
// below are shown safely (cli/safe_text.h): they come from the file.
std::string songTitle(const Song& song);

// The song's length in blocks of 1/50 s as the player plays it: counted by skipping through it
// once (engine/mixer/skip.h) from the start of `subsong`, up to and including the block of the
// `loops`-th end, and never fewer than eight (the rule of tickplay-render). 0 when it is not
// known: loops 0 (until stopped), an image the loader rejects, or a song longer than
// kMaxCountedBlocks. When `times` is not null, the same pass gives the song time of each
// position's first visit (with loops 0, the first time through), for the clock after a jump.
uint64_t songLengthBlocks(const std::vector<uint8_t>& image, uint32_t subsong, uint32_t loops,
                          PositionTimes* times = nullptr);

enum class ClockDigits { Seconds, Tenths };

// A time in the song of a number of blocks, the one clock of every program: "m:ss" ("h:mm:ss"
// from an hour on), with Tenths "m:ss.t". In whole seconds 0 reads "-:--", a length not known.
std::string clockText(uint64_t blocks, ClockDigits digits = ClockDigits::Seconds);

// The title, channels, positions, subsongs, length and instrument names, on standard output.
void printSongFacts(const Song& song, uint64_t lengthBlocks);

// The instrument names, one a line ("  3 lead"), the unnamed left out.
std::string instrumentList(const Song& song);

}  // namespace tickplay
