#pragma once
// What the player shows and hears on its terminal while it plays: a status line on standard
// error (when it is a terminal) and the keys of standard input (when it is one).
//
// The status line is redrawn in place at most ten times a second and never runs past the
// terminal's width: song time and total time, position, row, ticks per row and one level meter
// per channel. The song time is the time into the song of the block heard: after a position key,
// the time at which the song first reaches that position. It shows the block being heard, the oldest of the ring's queue, not the one just
// rendered. At the end it is replaced by one final line. The banner and every message of the
// program stay on standard output as they are.
//
// Keys: space or p pause (the device is paused and the loop renders nothing meanwhile, so a
// capture holds what was played, without the pause); q or Esc stop (the capture is finished,
// exit 0); left and right go to the previous or next position; 1..9 and 0 mute or unmute
// channels 1..10, ! unmutes all; i lists the instruments; ? the keys.

#include <cstdint>
#include <string>

#include "audio/output_device.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "player/driver.h"

namespace tickplay {

struct ConsoleSetup {
    bool statusLine = true;                        // a status line is wanted and standard error can show one
    uint64_t totalBlocks = 0;                      // the song's length in blocks of 1/50 s; 0: not known
    uint64_t startBlock = 0;                       // the song time of the first block played (--start), in blocks
    const PositionTimes* positionTimes = nullptr;  // each position's first visit, for the clock after a
                                                   // position key; null: the clock runs on
    audio::OutputDevice* device = nullptr;         // paused by the pause key
    size_t track = 1;                              // the track's place in the list, from 1
    size_t trackCount = 1;  // tracks in the list; the status names the track when there are more than one
};

// The lines of --help that list the keys.
std::string keyHelp();

class PlayerConsole final : public PlaybackWatcher {
public:
    // Decides what is shown and read: the status line as the setup says, the keys when standard
    // input is a terminal.
    PlayerConsole(const ConsoleSetup& setup, Song* song);
    ~PlayerConsole() override;
    PlayerConsole(const PlayerConsole&) = delete;
    PlayerConsole& operator=(const PlayerConsole&) = delete;

    // True when the loop needs to call it: a status line or keys.
    bool watching() const { return statusLine_ || keys_; }

    // Starts reading keys and shows the first status line.
    void start();
    // Replaces the status line with its final line and gives the terminal its mode back.
    void finish(StopReason reason);

    void rendered(int k, const Song& song) override;
    void heard(int k) override;

private:
    // What one block of the ring was when it was rendered.
    struct BlockFacts {
        uint64_t block;                // its song time in blocks, 0-based: blocks rendered before it,
                                       // from --start and the song time after a position key
        int16_t position;              // 0..positionCount - 1
        int16_t row;                   // 0..trackLength - 1
        int16_t ticksPerRow;           // tempo, 0..255
        uint16_t peaks[kMaxChannels];  // per-channel peak in this block, 0..kChannelPeakFull and above
    };

    void handleKey(int key);
    void jumpTo(uint32_t position);
    void readKeys();  // handles every key waiting
    void resume();    // ends a pause
    void holdWhilePaused();
    void draw(bool force);
    void showLines(const std::string& lines);
    void putLine(const std::string& text, bool final);
    std::string statusText() const;

    Song* song_;
    audio::OutputDevice* device_;
    bool statusLine_ = false;
    bool keys_ = false;
    bool paused_ = false;
    bool clears_ = true;        // the terminal takes "\r\033[K"
    size_t shownWidth_ = 0;     // columns of the line on screen, for terminals that do not clear
    uint64_t totalBlocks_ = 0;  // from the counting pass; 0: not known
    uint64_t songBlocks_ = 0;   // song time of the next block rendered, in blocks
    const PositionTimes* positionTimes_ = nullptr;
    size_t track_ = 1;         // place in the list, from 1
    size_t trackCount_ = 1;    // tracks in the list
    uint64_t lastDrawNs_ = 0;  // when the line was last drawn, monotonic
    BlockFacts facts_[kRingBuffers] = {};
    BlockFacts heard_ = {};  // the block being heard
};

}  // namespace tickplay
