#pragma once
// Where a song's output ends: the one rule of the player's playback loop, its counting pass,
// tickplay-render, the C library and the page. The output is complete with the block in which
// the replay reaches the song's end for the `loops`-th time (it wraps to its restart position,
// a row jumps back, or a row sets the tempo to 0), and never before `minBlocks` blocks: the
// player always renders its seven pre-fill blocks and one more before it first looks, so it
// and tickplay-render write at least eight. Each end's flag is cleared as it is counted, so
// the next end can be seen (clearing it changes no sample); loops 0 never completes.

#include <cstdint>

namespace tickplay {
struct Song;

constexpr uint32_t kPlayerMinBlocks = 8;  // blocks the player renders before its first stop test

class SongEndCount {
public:
    explicit SongEndCount(uint32_t loops, uint32_t minBlocks = kPlayerMinBlocks)
        : loops_(loops), minBlocks_(minBlocks) {}

    // Counts one rendered block and the end the song reached in it, if any. True when the
    // output is complete with this block (and with every later call).
    bool afterBlock(Song* song);

    // True when the output is complete with the blocks counted so far.
    bool complete() const { return loops_ != 0 && ends_ >= loops_ && blocks_ >= minBlocks_; }
    uint64_t blocks() const { return blocks_; }  // blocks counted so far
    uint32_t ends() const { return ends_; }      // ends seen so far

private:
    uint32_t loops_;      // ends to play through; 0: none completes the output
    uint32_t minBlocks_;  // the output is never shorter
    uint32_t ends_ = 0;
    uint64_t blocks_ = 0;
};

}  // namespace tickplay
