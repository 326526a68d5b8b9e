/*
 * Keeps the terminal in step with playback and turns keys into changes of the song, the device and
 * the playback control. rendered() notes what each ring buffer holds; heard() takes up the notes
 * of the buffer now playing, reads the waiting keys, stays there during a pause and redraws. Two
 * clocks run side by side: songBlocks_ is the song time of the next block to render, which the
 * seek and position keys move, and heard_ is the block on screen. start() comes before the first
 * block, finish() after the last.
 */
#include "player/player_console.h"

#include <algorithm>

#include "audio/clock.h"
#include "cli/console_control.h"
#include "cli/keys.h"
#include "cli/song_facts.h"
#include "cli/terminal.h"
#include "engine/mixer/gain.h"
#include "engine/mixer/mixer.h"
#include "engine/replay/sequencer.h"
#include "io/console.h"

namespace tickplay {
namespace {

constexpr uint64_t kRedrawNs = 100000000;    // at most ten redraws a second while playing
constexpr uint64_t kMessageNs = 2000000000;  // a key's message stays two seconds
constexpr uint64_t kSeekBlocks = uint64_t{cli::kSeekSeconds} * kBlocksPerSecond;
constexpr size_t kViewLines = 10;    // the tracker view: a heading and nine rows
constexpr size_t kViewMinLines = 3;  // a heading and one row, with the status line
constexpr int kDigitBankChannels = cli::kDigitChannels;

const char* stopText(StopReason reason) {
    switch (reason) {
        case StopReason::SongEnded:
            return "ended";
        case StopReason::UserStop:
            return "stopped";
        case StopReason::CaptureFull:
            return "stopped (the WAV file is full)";
        case StopReason::CaptureFailed:
            return "stopped (the capture failed)";
        case StopReason::TrackKey:
            return "left";
    }
    // Reached only by a value that no case above names.
    return "stopped";
}

// The minus sign comes from to_string, so only the plus is added: 3 gives "+3 dB", 0 gives "0 dB",
// -3 gives "-3 dB".
std::string signedDb(int db) {
    std::string text = db > 0 ? "+" : "";
    text += std::to_string(db);
    text += " dB";
    return text;
}

}  // namespace

std::string keyHelp() { return cli::keyHelpText(); }

// Without choices from the setup, choices_ points at this object's own ownChoices_. A copied
// console would go on pointing into the first one, so copying must stay deleted.
PlayerConsole::PlayerConsole(const ConsoleSetup& setup, Song* song)
    : song_(song),
      device_(setup.device),
      control_(setup.control),
      choices_(setup.choices != nullptr ? setup.choices : &ownChoices_),
      cells_(setup.cells),
      seeker_(setup.seeker),
      totalBlocks_(setup.totalBlocks),
      track_(setup.track),
      trackCount_(setup.trackCount),
      listRepeats_(setup.listRepeats),
      loopAllowed_(setup.loopAllowed),
      subsong_(setup.subsong) {
    statusLine_ = setup.statusLine;
    finalLine_ = setup.finalLineOnly && !statusLine_;
    keys_ = cli::keyTerminal();
    songBlocks_ = setup.startBlock;
    positionTimes_ = setup.positionTimes;
    // Without a status line clears_ keeps its default of true, so code that moves the cursor has
    // to test statusLine_ as well.
    if (statusLine_) {
        clears_ = cli::terminalClearsLines();
        colour_ = clears_ && cli::terminalHasColour();
        cli::watchTerminalSize();
        setPeakMetering(song, true);  // the meters cost the mixer some speed: only while shown
    }
}

void PlayerConsole::start() {
    // If key input cannot be started, keys_ turns false: heard() then reads no keys, and
    // watching() no longer counts them.
    if (keys_) keys_ = cli::startKeyInput();
    heard_.block = songBlocks_;
    // No block has been rendered yet, so the first screen takes these from the song itself; the
    // peaks are still zero.
    heard_.position = song_->currentPosition;
    heard_.row = song_->currentRow;
    heard_.ticksPerRow = song_->ticksPerRow;
    heard_.block = songBlocks_;
    draw(true);
}

void PlayerConsole::rendered(int k, const Song& song) {
    BlockFacts& facts = facts_[k];
    facts.block = songBlocks_++;
    // The clock has already moved on by now: the seek and position keys count from it even when
    // nothing is drawn.
    if (!statusLine_ && !finalLine_) return;  // only the screen shows what a block held
    facts.position = song.currentPosition;
    facts.row = song.currentRow;
    facts.ticksPerRow = song.ticksPerRow;
    // Channels the song does not have get 0, so every meter has a defined level and channelPeak is
    // asked only about channels in the song.
    for (int ch = 0; ch < kMaxChannels; ++ch) facts.peaks[ch] = ch < song.channelCount ? channelPeak(&song, ch) : 0;
}

// The mask wraps the index only while kRingBuffers is a power of two: in a ring of four, k = 3
// gives (3 + 1) & 3 = 0. Keys are read before the pause test, so a pause key takes hold within the
// same call.
void PlayerConsole::heard(int k) {
    // Buffer k is free again; the next one in the ring is the block now playing.
    heard_ = facts_[(k + 1) & (kRingBuffers - 1)];
    if (keys_) readKeys();
    if (paused_) holdWhilePaused();
    draw(false);
}

void PlayerConsole::readKeys() {
    bool any = false;
    // A key that ends the track leaves the rest of a burst to the next track's console.
    while (!(control_ != nullptr && control_->leaveTrack)) {
        const int key = cli::readKey(audio::monotonicNanoseconds());
        if (key == cli::kNoKey) break;
        handleKey(key);
        any = true;
    }
    // One forced redraw serves the whole burst, and it passes over the redraw limit so that a key
    // shows its effect at once.
    if (any) draw(true);
}

void PlayerConsole::handleKey(int key) {
    const cli::KeyBinding* binding = cli::bindingOf(key);
    if (binding == nullptr) {
        // Only visible ASCII characters are named in the message; a space, a control code or a
        // value from 0x7F up that has no binding is dropped silently.
        if (key > ' ' && key < 0x7F) say(std::string("no key ") + static_cast<char>(key) + ": ? lists the keys");
        return;
    }
    using enum cli::KeyAction;
    switch (binding->action) {
        case PauseResume:
            paused_ = !paused_;
            if (device_ != nullptr) device_->pause(paused_);
            break;
        case Stop:
            // The pause ends first: this lets holdWhilePaused() fall out of its loop and does not
            // leave the device paused when playing stops.
            resume();
            cli::abortRequested.store(true);
            break;
        case PreviousPosition:
            positionKey(-1);
            break;
        case NextPosition:
            positionKey(+1);
            break;
        case PreviousSubsong:
            subsongKey(-1);
            break;
        case NextSubsong:
            subsongKey(+1);
            break;
        case PreviousTrack:
            trackKey(-1);
            break;
        case NextTrack:
            trackKey(+1);
            break;
        case SeekBack:
            seekKey(-1);
            break;
        case SeekForward:
            seekKey(+1);
            break;
        case Loop:
            loopKey();
            break;
        case GainDown:
            gainKey(-cli::kGainStepDb);
            break;
        case GainUp:
            gainKey(+cli::kGainStepDb);
            break;
        case MuteChannel:
            muteKey(key);
            break;
        case DigitBank:
            bankKey();
            break;
        case UnmuteAll:
            setMutedChannels(song_, 0);
            break;
        case TrackerView:
            viewKey();
            break;
        case Instruments: {
            const std::string names = instrumentList(*song_);
            showLines(names.empty() ? std::string("(no instrument has a name)\n") : names);
            break;
        }
        case Keys:
            showLines(keyHelp());
            break;
    }
}

// Replaces any earlier message and starts its time afresh. Nothing is drawn here; the redraw after
// the burst in readKeys() shows it, so of several messages in one burst only the last is seen.
void PlayerConsole::say(std::string message) {
    message_ = std::move(message);
    messageUntilNs_ = audio::monotonicNanoseconds() + kMessageNs;
}

void PlayerConsole::muteKey(int key) {
    // Channels count from 0 here and from 1 in messages. In the second bank the third channel's
    // digit gives 2 + 10 = 12, so a song of 12 channels answers "no channel 13".
    const int ch = cli::digitChannel(key) + choices_->digitBank * kDigitBankChannels;
    if (ch >= song_->channelCount) {
        say("no channel " + std::to_string(ch + 1) + ": the song has " + std::to_string(song_->channelCount));
        return;
    }
    setChannelMuted(song_, ch, !channelMuted(song_, ch));
}

void PlayerConsole::bankKey() {
    if (song_->channelCount <= kDigitBankChannels) {
        // The bank outlives a track, so it may still be 1 from a song with more channels; in this
        // song that would put every digit out of reach.
        choices_->digitBank = 0;
        say("the song has " + std::to_string(song_->channelCount) + " channels: the digit keys reach them all");
        return;
    }
    choices_->digitBank = 1 - choices_->digitBank;
    say(choices_->digitBank == 0 ? "digit keys: channels 1..10"
                                 : "digit keys: channels 11.." + std::to_string(song_->channelCount));
}

// The next block plays the position from its row 0; the clock goes to the song time at which
// the song first reaches it (the one rule of engine/mixer/skip.h, as the library's).
void PlayerConsole::positionKey(int step) {
    // The target is signed so that stepping back from position 0 gives -1 and is refused below;
    // cast to unsigned first, it would be a huge position.
    const int32_t target = int32_t{song_->currentPosition} + step;
    if (target < 0) {
        say("position 1 is the first");
    } else if (jumpToPosition(song_, static_cast<uint32_t>(target)) == 0) {
        say("position " + std::to_string(song_->positionCount) + " is the last");
    } else if (positionTimes_ != nullptr) {
        // songTimeAfterJump counts in frames and the clock in blocks, hence the multiplication
        // going in and the division coming out. Blocks already queued keep the song time noted in
        // rendered(), so the screen follows only when the new position is heard.
        songBlocks_ = songTimeAfterJump(*positionTimes_, static_cast<uint32_t>(target), songBlocks_ * kFramesPerBlock) /
                      kFramesPerBlock;
    }
}

void PlayerConsole::subsongKey(int step) {
    if (song_->subsongCount == 0) {
        say("the song has no subsongs");
        return;
    }
    // Subsong 0 is not part of subsongCount: a count of 2 means 0, 1 and 2, so a target equal to
    // the count is valid. The 64-bit sum lets 0 - 1 be -1 and not wrap round.
    const int64_t target = int64_t{subsong_} + step;
    if (target < 0 || target > song_->subsongCount) {
        say("subsongs 0.." + std::to_string(song_->subsongCount) + ": subsong " + std::to_string(subsong_) +
            (step < 0 ? " is the first" : " is the last"));
        return;
    }
    leaveFor(TrackRequest::Move::Subsong, static_cast<uint32_t>(target));
}

void PlayerConsole::trackKey(int step) {
    if (trackCount_ <= 1) {
        say("the list has one track");
    } else if (step < 0 && track_ <= 1) {
        // A repeating list wraps only forwards: from the last track the next key is let through,
        // but track 1 has nothing before it even then.
        say("track 1 is the first");
    } else if (step > 0 && track_ >= trackCount_ && !listRepeats_) {
        say("track " + std::to_string(trackCount_) + " is the last");
    } else {
        leaveFor(step < 0 ? TrackRequest::Move::Previous : TrackRequest::Move::Next, 0);
    }
}

// Only records the wish and asks the loop to end this track. The flag also stops readKeys(), and
// the pause has to end here, or holdWhilePaused() would go on waiting.
void PlayerConsole::leaveFor(TrackRequest::Move move, uint32_t subsong) {
    if (control_ == nullptr) return;
    // The mute mask is taken at the moment of the key, so that the same song can be started from
    // another subsong with the same channels silent.
    request_ = {move, subsong, song_->mutedChannels};
    control_->leaveTrack = true;
    resume();
}

// The song time moves kSeekSeconds from the next block rendered: the blocks already queued
// play first.
void PlayerConsole::seekKey(int step) {
    if (seeker_ == nullptr) {
        say("seeking is not in this build");
        return;
    }
    // The subtraction is unsigned, so a step back beyond the start is held at 0: with a step of
    // 500 blocks, 800 goes to 300, and 300 goes to 0 where it would otherwise wrap.
    const uint64_t target =
        step < 0 ? (songBlocks_ > kSeekBlocks ? songBlocks_ - kSeekBlocks : 0) : songBlocks_ + kSeekBlocks;
    // The clock moves only after the seeker has agreed; a refusal leaves the song where it was,
    // and the clock must stay with it.
    if (seeker_->seekToBlock(target)) {
        songBlocks_ = target;
    } else {
        say("less than " + std::to_string(cli::kSeekSeconds) + " s are left");
    }
}

void PlayerConsole::gainKey(int step) {
    if (control_ == nullptr) return;
    const int gain = control_->gainDb + step;
    // A step that would pass the limit is refused whole, not shortened: with a highest gain of 6
    // and a step of 4, a gain of 4 stays 4.
    if (gain < kMinGainDb || gain > kMaxGainDb) {
        say("gain " + signedDb(control_->gainDb) + " is the " + (step < 0 ? "lowest" : "highest"));
        return;
    }
    control_->gainDb = gain;
    say("gain " + signedDb(gain));
}

void PlayerConsole::loopKey() {
    if (control_ == nullptr) return;
    // Only switching the loop on is refused; a loop that is already on can still be switched off.
    if (!loopAllowed_ && !control_->looping) {
        say("no loop in a capture at full speed: it would never end");
        return;
    }
    control_->looping = !control_->looping;
    say(control_->looping ? "loop on: each song plays until stopped" : "loop off: the song ends at its end");
}

void PlayerConsole::viewKey() {
    if (cells_ == nullptr) {
        say("no tracker view in this build");
        return;
    }
    if (!statusLine_ || !clears_) {
        say("the tracker view needs a terminal that moves its cursor");
        return;
    }
    const size_t room = static_cast<size_t>(std::max(cli::terminalColumns() - 1, 1));
    // Each press moves one stage on: hidden, first page, further pages, hidden again. With three
    // pages the fourth press hides the view. If a wider terminal has since left fewer pages, a
    // page number past the end also leads to hiding.
    const uint32_t pages = trackerPages(song_->channelCount, room);
    if (cli::terminalLines() < static_cast<int>(kViewMinLines)) {
        say("the terminal is too short for the tracker view");
    } else if (!choices_->trackerView) {
        choices_->trackerView = true;
        choices_->viewPage = 0;
    } else if (choices_->viewPage + 1 < pages) {
        ++choices_->viewPage;
    } else {
        choices_->trackerView = false;
        choices_->viewPage = 0;
    }
}

// The loop stays here while paused: nothing is rendered, the device holds its queue. It sleeps
// until a key, a signal or the end of a message: nothing else can change what is shown.
void PlayerConsole::holdWhilePaused() {
    while (paused_ && !cli::abortRequested.load()) {
        // A deadline of 0 stands for none. With a message on screen the wait ends when its time is
        // up, and the draw below then removes it.
        cli::waitForInput(message_.empty() ? 0 : messageUntilNs_, cli::abortRequested);
        if (keys_) readKeys();
        draw(true);
    }
    // Still paused here means that an abort ended the loop, not a key, so the device has yet to be
    // released.
    if (paused_) resume();
}

// Callers need not know whether a pause is on: without one this does nothing, and the device is
// not told twice.
void PlayerConsole::resume() {
    if (!paused_) return;
    paused_ = false;
    if (device_ != nullptr) device_->pause(false);
}

StatusFacts PlayerConsole::statusFacts(const BlockFacts& block) const {
    StatusFacts f;
    f.songBlock = block.block;
    f.totalBlocks = totalBlocks_;
    // Negative values are raised to 0 before the cast, since -1 would become 4294967295 on the
    // status line.
    f.position = static_cast<uint32_t>(std::max<int16_t>(block.position, 0));
    f.positionCount = song_->positionCount;
    f.row = static_cast<uint32_t>(std::max<int16_t>(block.row, 0));
    f.rowCount = song_->trackLength;
    f.ticksPerRow = static_cast<uint32_t>(std::max<int16_t>(block.ticksPerRow, 0));
    f.track = track_;
    f.trackCount = trackCount_;
    f.gainDb = control_ != nullptr ? control_->gainDb : 0;
    f.looping = control_ != nullptr && control_->looping;
    f.paused = paused_;
    f.channelCount = song_->channelCount;
    // The mutes, gain and loop are read as they are now, while position, row, tempo and peaks
    // belong to the block heard. A key press therefore shows at once, even though its sound is
    // still behind the queue.
    f.muted = song_->mutedChannels;
    for (int ch = 0; ch < kMaxChannels; ++ch) f.meterLevels[ch] = meterLevel(block.peaks[ch]);
    return f;
}

// The choice is carried over from other tracks, so it is tested again here against what this
// console has and can draw.
bool PlayerConsole::viewShown() const { return choices_->trackerView && cells_ != nullptr && clears_; }

// The tracker view, when shown and the terminal has the lines for it, then the status line.
std::vector<std::string> PlayerConsole::screenLines(size_t room, size_t terminalLines) const {
    std::vector<std::string> lines;
    if (viewShown() && terminalLines >= kViewMinLines) {
        ViewFrame frame;
        frame.position = static_cast<uint32_t>(std::max<int16_t>(heard_.position, 0));
        frame.row = static_cast<uint32_t>(std::max<int16_t>(heard_.row, 0));
        frame.rowCount = song_->trackLength;
        frame.channelCount = song_->channelCount;
        frame.muted = song_->mutedChannels;
        ViewStyle style;
        style.room = room;
        // One line is kept for the status line: 24 terminal lines give a view of 10, 6 give 5. The
        // test above guarantees at least 3, so the subtraction cannot wrap.
        style.lines = std::min(kViewLines, terminalLines - 1);
        style.colour = colour_;
        style.page = choices_->viewPage;
        lines = trackerLines(*cells_, frame, style);
    }
    lines.push_back(statusLine(statusFacts(heard_), message_, room));
    return lines;
}

void PlayerConsole::draw(bool force) {
    if (!statusLine_) return;
    const uint64_t now = audio::monotonicNanoseconds();
    if (!message_.empty() && now >= messageUntilNs_) message_.clear();
    // A resize is drawn at once, whole.
    const bool resized = cli::terminalResized();
    if (!force && !resized && now - lastDrawNs_ < kRedrawNs) return;
    const int columns = cli::terminalColumns();
    // One column is left free, because a character in the last one can make a terminal wrap: 80
    // columns give 79. A width of 1 or less still gives a room of 1.
    const size_t room = columns > 1 ? size_t(columns - 1) : 1;
    if (!clears_) {
        const std::string line = statusLine(statusFacts(heard_), message_, room);
        // An unchanged line returns before lastDrawNs_ is set, so it does not use up the redraw
        // interval and the next real change is not held back.
        if (line == shownLine_ && !resized) return;
        shownLine_ = line;
        lastDrawNs_ = now;
        putLine(line, false);
        return;
    }
    const std::string text = region_.update(screenLines(room, size_t(cli::terminalLines())), resized);
    if (text.empty()) return;  // nothing changed: nothing is written
    lastDrawNs_ = now;
    cli::statusLineShown.store(true);
    io::writeMessage(io::ConsoleStream::Error, {text});
}

// A console that cannot clear lines: the line is written over the one on screen, padded with
// spaces to the width of the one before.
void PlayerConsole::putLine(const std::string& line, bool final) {
    const size_t width = textColumns(line);
    std::string padding;
    // A line of 32 columns over one of 40 gets 8 spaces, which wipe out the old tail. The width
    // kept for next time leaves the padding out.
    if (width < shownWidth_) padding.assign(shownWidth_ - width, ' ');
    shownWidth_ = width;
    cli::statusLineShown.store(!final);
    io::writeMessage(io::ConsoleStream::Error, {"\r", line, padding, final ? "\n" : ""});
}

// Lines shown above the status line: the screen's lines are cleared, the lines printed, the
// screen drawn again below them.
void PlayerConsole::showLines(const std::string& lines) {
    if (statusLine_ && clears_) {
        io::writeMessage(io::ConsoleStream::Error, {region_.clear(), lines});
        // The cursor now stands below the printed lines, so what the old region knew of the screen
        // no longer holds and drawing starts from a new one.
        region_ = ScreenRegion();
        draw(true);
    } else if (statusLine_) {
        // An empty line is all padding, which blanks the status line; the "\r" that follows brings
        // the cursor back to the first column for the text.
        putLine("", false);
        io::writeMessage(io::ConsoleStream::Error, {"\r", lines});
        // The status line may well be the same as before; forgetting it keeps draw() from taking
        // it as already on screen.
        shownLine_.clear();
        draw(true);
    } else {
        io::writeMessage(io::ConsoleStream::Error, {lines});
    }
}

// Works once: both flags are cleared at the end, so a second call returns at once and a later
// draw() writes nothing over the final line.
void PlayerConsole::finish(StopReason reason) {
    if (!statusLine_ && !finalLine_) return;
    StatusFacts facts = statusFacts(heard_);
    facts.songBlock = songBlocks_;  // after: the song time of everything rendered
    const int columns = cli::terminalColumns();
    const size_t room = columns > 1 ? size_t(columns - 1) : 1;
    const std::string text = finalLine(stopText(reason), facts, room);
    if (finalLine_) {
        io::writeMessage(io::ConsoleStream::Error, {text, "\n"});
    } else if (clears_) {
        // The flag goes down before the write, as from here on the screen holds no status line to
        // be cleared.
        cli::statusLineShown.store(false);
        io::writeMessage(io::ConsoleStream::Error, {region_.clear(), "\r", text, "\n"});
    } else {
        putLine(text, true);
    }
    statusLine_ = false;
    finalLine_ = false;
}

}  // namespace tickplay
