#pragma once
// What the player shows and hears on its terminal while it plays: a status line on standard
// error (when it is a terminal), the tracker view above it when asked for, and the keys of
// standard input (when it is one).
//
// The status line (player/status_line.h) shows the block being heard, the oldest of the ring's
// queue, not the one just rendered, in song time: the time into the song of the block heard (after
// --start it begins there; after a position key it is the time at which the song first reaches
// that position). It is redrawn only when what it shows changed, at most ten times a second while
// playing, and never runs past the terminal's width; a resize redraws it whole. At the end it is
// replaced by one final line; with TERM=dumb that final line is all. The banner and every message
// of the program stay on standard output as they are.
//
// Keys (cli/keys.h holds the table): pause (the device is paused and the loop renders nothing
// meanwhile, so a capture holds what was played, without the pause; the loop then sleeps until
// a key, a signal or a message's end), stop, positions, subsongs and tracks, seeking, loop, gain,
// mutes, the tracker view, the instruments and the keys. A key that cannot do anything here
// says why on the status line for a moment.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/output_device.h"
#include "engine/mixer/skip.h"
#include "engine/module/song.h"
#include "player/driver.h"
#include "player/screen_region.h"
#include "player/status_line.h"
#include "player/tracker_view.h"

namespace tickplay {

// Moves the song in time for the seek keys.
class SongSeeker {
public:
    virtual ~SongSeeker() = default;
    // Sets the song so that the next block rendered is block `block` of the song time (from 0
    // at the subsong's start), and hands the loop the ends counted up to there
    // (PlaybackControl::seekEnds and seeked); false, and nothing changed, when that is at or
    // past the song's end. The console then sets its clock to `block`.
    virtual bool seekToBlock(uint64_t block) = 0;
};

// What the keys chose that outlives one track.
struct ScreenChoices {
    bool trackerView = false;  // the tracker view is shown
    uint32_t viewPage = 0;     // its page of channels, on a terminal too narrow for all
    int digitBank = 0;         // 0: the digit keys are channels 1..10; 1: channels 11..16
};

struct ConsoleSetup {
    bool statusLine = true;                        // a status line is wanted and standard error can show one
    bool finalLineOnly = false;                    // no status line, but a plain final line (TERM=dumb)
    uint64_t totalBlocks = 0;                      // the song's length in blocks of 1/50 s; 0: not known
    uint64_t startBlock = 0;                       // the song time of the first block played (--start), in blocks
    const PositionTimes* positionTimes = nullptr;  // each position's first visit, for the clock after a
                                                   // position key; null: the clock runs on
    audio::OutputDevice* device = nullptr;         // paused by the pause key
    size_t track = 1;                              // the track's place in the list, from 1
    size_t trackCount = 1;               // tracks in the list; the status names the track when there are more than one
    bool listRepeats = false;            // the next track after the last is the first again
    uint32_t subsong = 0;                // the subsong playing
    PlaybackControl* control = nullptr;  // the gain and loop keys change it; null: they cannot
    bool loopAllowed = true;             // false for a capture at full speed, which could not end
    ScreenChoices* choices = nullptr;    // kept from track to track; null: the console's own
    const CellSource* cells = nullptr;   // the tracker view's cells; null: no tracker view
    SongSeeker* seeker = nullptr;        // the seek keys; null: they say seeking is not here
};

// What a key asked of the list when it ended the track (StopReason::TrackKey).
struct TrackRequest {
    enum class Move { None, Previous, Next, Subsong } move = Move::None;
    uint32_t subsong = 0;  // for Move::Subsong: the subsong to play the track from
    uint16_t muted = 0;    // the channels muted then, for the same song from another subsong
};

// The lines of --help that list the keys.
std::string keyHelp();

class PlayerConsole final : public PlaybackWatcher {
public:
    // Decides what is shown and read: the status line as the setup says, the keys when standard
    // input is a terminal.
    PlayerConsole(const ConsoleSetup& setup, Song* song);
    PlayerConsole(const PlayerConsole&) = delete;
    PlayerConsole& operator=(const PlayerConsole&) = delete;

    // True when the loop needs to call it: a status line, a final line or keys.
    bool watching() const { return statusLine_ || finalLine_ || keys_; }

    // Starts reading keys and shows the first status line. The keys stay on from track to track;
    // cli::stopKeyInput gives the terminal its mode back (and does so at exit).
    void start();
    // Replaces the status line with its final line.
    void finish(StopReason reason);

    // What the key that ended the track asked for.
    const TrackRequest& request() const { return request_; }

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
    void readKeys();  // handles every key waiting, then redraws
    void resume();    // ends a pause
    void holdWhilePaused();
    void say(std::string message);  // on the status line for a moment
    void muteKey(int key);
    void positionKey(int step);
    void subsongKey(int step);
    void trackKey(int step);
    void seekKey(int step);
    void gainKey(int step);
    void loopKey();
    void bankKey();
    void viewKey();
    void leaveFor(TrackRequest::Move move, uint32_t subsong);
    void draw(bool force);
    void showLines(const std::string& lines);
    void putLine(const std::string& text, bool final);  // a terminal that cannot clear lines
    StatusFacts statusFacts(const BlockFacts& block) const;
    std::vector<std::string> screenLines(size_t room, size_t terminalLines) const;
    bool viewShown() const;

    Song* song_;
    audio::OutputDevice* device_;
    PlaybackControl* control_;
    ScreenChoices ownChoices_;
    ScreenChoices* choices_;
    const CellSource* cells_;
    SongSeeker* seeker_;
    bool statusLine_ = false;
    bool finalLine_ = false;
    bool keys_ = false;
    bool paused_ = false;
    bool clears_ = true;        // the terminal takes "\r\033[K" and cursor movements
    bool colour_ = false;       // and colours, for the tracker view
    size_t shownWidth_ = 0;     // columns of the line on screen, for terminals that do not clear
    std::string shownLine_;     // the line on screen there
    uint64_t totalBlocks_ = 0;  // from the counting pass; 0: not known
    size_t track_ = 1;          // place in the list, from 1
    size_t trackCount_ = 1;     // tracks in the list
    bool listRepeats_ = false;
    bool loopAllowed_ = true;
    uint32_t subsong_ = 0;
    uint64_t songBlocks_ = 0;  // song time of the next block rendered, in blocks
    const PositionTimes* positionTimes_ = nullptr;
    uint64_t lastDrawNs_ = 0;  // when the screen was last drawn, monotonic
    std::string message_;      // what the keys said, shown until messageUntilNs_
    uint64_t messageUntilNs_ = 0;
    ScreenRegion region_;
    TrackRequest request_;
    BlockFacts facts_[kRingBuffers] = {};
    BlockFacts heard_ = {};  // the block being heard
};

}  // namespace tickplay
