#pragma once
// What the player tells about a song: its title, its length from a counting pass, and the facts
// --info prints before playing.

#include <cstdint>
#include <string>
#include <vector>

namespace tickplay {
struct Song;

// The longest song a counting pass measures: one hour. Longer ones count as of unknown length.
constexpr uint64_t kMaxCountedBlocks = 3600 * 50;

// Counts a song's ends block by block and says when its output is complete: at the block in
// which the song ends for the loops-th time, and never before the eighth block (the player
// always renders its seven pre-fill blocks and one more). Each end's flag is cleared, so that
// the next end is seen. tickplay-render measures its output with the same rule.
class SongEndWatch {
public:
    explicit SongEndWatch(uint32_t loops) : loops_(loops) {}
    // Call after each rendered block.
    bool complete(Song* song);

private:
    static constexpr uint64_t kMinBlocks = 8;

    uint32_t loops_;
    uint32_t ends_ = 0;
    uint64_t blocks_ = 0;
};

// The title, or "(untitled)" for a module without one.
std::string songTitle(const Song& song);

// The song's length in blocks of 1/50 s as the player plays it: rendered once from the start of
// `subsong`, up to and including the block of the `loops`-th end, and never fewer than eight
// (the rule of tickplay-render). 0 when it is not known: loops 0 (until stopped), an image the
// loader rejects, or a song longer than kMaxCountedBlocks.
uint64_t songLengthBlocks(const std::vector<uint8_t>& image, uint32_t subsong, uint32_t loops);

// "m:ss" (or "h:mm:ss") of a number of blocks; "-:--" for 0, a length not known.
std::string clockText(uint64_t blocks);

// The title, channels, positions, subsongs, length and instrument names, on standard output.
void printSongFacts(const Song& song, uint64_t lengthBlocks);

// The instrument names, one a line ("  3 lead"), the unnamed left out.
std::string instrumentList(const Song& song);

}  // namespace tickplay
