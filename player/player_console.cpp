#include "player/player_console.h"

#include <cstring>

#include "audio/clock.h"
#include "cli/console_control.h"
#include "cli/song_facts.h"
#include "cli/terminal.h"
#include "engine/mixer/mixer.h"
#include "engine/replay/sequencer.h"
#include "io/console.h"

namespace tickplay {
namespace {

constexpr uint64_t kRedrawNs = 100000000;    // at most ten redraws a second
constexpr uint64_t kPausePollNs = 20000000;  // keys are looked at every 1/50 s while paused
constexpr int kMuteKeyChannels = 10;         // keys 1..9 and 0
constexpr int kMeterLevels = 8;              // block characters from one eighth to full

// A meter level per channel: silent, then one eighth to full.
constexpr const char* kMeter[kMeterLevels + 1] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                                  "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr const char* kMutedMeter = "-";

// Characters (not bytes) of a UTF-8 text: each of ours takes one column.
size_t columnsOf(const std::string& text) {
    size_t columns = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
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

int meterLevel(uint16_t peak) {
    const uint32_t level = (uint32_t{peak} * kMeterLevels + kChannelPeakFull - 1) / kChannelPeakFull;
    return level > kMeterLevels ? kMeterLevels : static_cast<int>(level);
}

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
    }
    return "stopped";
}

}  // namespace

std::string keyHelp() {
    return "Keys while playing (when standard input is a terminal):\n"
           "  space, p              pause / resume\n"
           "  q, Esc                stop (a capture is finished)\n"
           "  left, right           previous / next position\n"
           "  1..9, 0               mute / unmute channels 1..10\n"
           "  !                     unmute every channel\n"
           "  i                     list the instruments\n"
           "  ?                     list these keys\n";
}

PlayerConsole::PlayerConsole(const ConsoleSetup& setup, Song* song)
    : song_(song), device_(setup.device), track_(setup.track), trackCount_(setup.trackCount) {
    statusLine_ = setup.statusLine;
    keys_ = cli::keyTerminal();
    songBlocks_ = setup.startBlock;
    positionTimes_ = setup.positionTimes;
    if (statusLine_) {
        clears_ = cli::terminalClearsLines();
        totalBlocks_ = setup.totalBlocks;
        setPeakMetering(song, true);  // the meters cost the mixer some speed: only while shown
    }
}

PlayerConsole::~PlayerConsole() { cli::stopKeyInput(); }

void PlayerConsole::start() {
    if (keys_) keys_ = cli::startKeyInput();
    heard_.position = song_->currentPosition;
    heard_.row = song_->currentRow;
    heard_.ticksPerRow = song_->ticksPerRow;
    heard_.block = songBlocks_;
    draw(true);
}

void PlayerConsole::rendered(int k, const Song& song) {
    if (!statusLine_) return;  // only the status line shows what a block held
    BlockFacts& facts = facts_[k];
    facts.block = songBlocks_++;
    facts.position = song.currentPosition;
    facts.row = song.currentRow;
    facts.ticksPerRow = song.ticksPerRow;
    for (int ch = 0; ch < kMaxChannels; ++ch) facts.peaks[ch] = ch < song.channelCount ? channelPeak(&song, ch) : 0;
}

void PlayerConsole::heard(int k) {
    // Buffer k is free again; the next one in the ring is the block now playing.
    heard_ = facts_[(k + 1) & (kRingBuffers - 1)];
    if (keys_) readKeys();
    if (paused_) holdWhilePaused();
    draw(false);
}

void PlayerConsole::handleKey(int key) {
    switch (key) {
        case ' ':
        case 'p':
            paused_ = !paused_;
            if (device_ != nullptr) device_->pause(paused_);
            draw(true);
            break;
        case 'q':
        case cli::kKeyEscape:
            resume();
            cli::abortRequested.store(true);
            break;
        case cli::kKeyLeft:
            if (song_->currentPosition > 0) jumpTo(static_cast<uint32_t>(song_->currentPosition - 1));
            break;
        case cli::kKeyRight:
            jumpTo(static_cast<uint32_t>(song_->currentPosition + 1));
            break;
        case '!':
            setMutedChannels(song_, 0);
            draw(true);
            break;
        case 'i': {
            const std::string names = instrumentList(*song_);
            showLines(names.empty() ? std::string("(no instrument has a name)\n") : names);
            break;
        }
        case '?':
            showLines(keyHelp());
            break;
        default:
            if (key >= '0' && key <= '9') {
                const int ch = key == '0' ? kMuteKeyChannels - 1 : key - '1';
                if (ch < song_->channelCount) setChannelMuted(song_, ch, !channelMuted(song_, ch));
                draw(true);
            }
            break;
    }
}

// The next block plays the position from its row 0; the clock goes to the song time at which
// the song first reaches it (the one rule of engine/mixer/skip.h, as the library's).
void PlayerConsole::jumpTo(uint32_t position) {
    if (jumpToPosition(song_, position) == 0 || positionTimes_ == nullptr) return;
    songBlocks_ = songTimeAfterJump(*positionTimes_, position, songBlocks_ * kFramesPerBlock) / kFramesPerBlock;
}

// The loop stays here while paused: nothing is rendered, the device holds its queue, the keys
// are still read, and a stop ends the pause.
void PlayerConsole::holdWhilePaused() {
    while (paused_ && !cli::abortRequested.load()) {
        audio::sleepUntil(audio::monotonicNanoseconds() + kPausePollNs);
        readKeys();
        draw(false);
    }
    if (paused_) resume();
}

void PlayerConsole::readKeys() {
    for (int key = cli::readKey(); key != cli::kNoKey; key = cli::readKey()) handleKey(key);
}

void PlayerConsole::resume() {
    paused_ = false;
    if (device_ != nullptr) device_->pause(false);
}

std::string PlayerConsole::statusText() const {
    std::string text = paused_ ? "paused " : "";
    text += clockText(heard_.block + 1) + " / " + clockText(totalBlocks_);
    text += "  position " + std::to_string(heard_.position + 1) + "/" + std::to_string(song_->positionCount);
    text += "  row " + std::to_string(heard_.row);
    text += "  speed " + std::to_string(heard_.ticksPerRow) + "  ";
    if (trackCount_ > 1) text += "track " + std::to_string(track_) + "/" + std::to_string(trackCount_) + "  ";
    for (int ch = 0; ch < song_->channelCount; ++ch)
        text += channelMuted(song_, ch) ? kMutedMeter : kMeter[meterLevel(heard_.peaks[ch])];
    return text;
}

void PlayerConsole::draw(bool force) {
    if (!statusLine_) return;
    const uint64_t now = audio::monotonicNanoseconds();
    if (!force && now - lastDrawNs_ < kRedrawNs) return;
    lastDrawNs_ = now;
    putLine(statusText(), false);
}

// Writes the line over the one on screen, cut to the terminal's width less one column (a line
// that fills the last column makes some terminals wrap).
void PlayerConsole::putLine(const std::string& text, bool final) {
    const int columns = cli::terminalColumns();
    const size_t room = columns > 1 ? size_t(columns - 1) : 1;
    std::string line = cutToColumns(text, room);
    const size_t width = columnsOf(line);
    std::string padding;
    if (!clears_ && width < shownWidth_) padding.assign(shownWidth_ - width, ' ');
    shownWidth_ = width;
    cli::statusLineShown.store(!final);
    io::writeMessage(io::ConsoleStream::Error, {"\r", line, padding, clears_ ? "\033[K" : "", final ? "\n" : ""});
}

// Lines shown above the status line: the line is cleared, the lines printed, the line redrawn.
void PlayerConsole::showLines(const std::string& lines) {
    if (statusLine_) {
        putLine("", false);
        io::writeMessage(io::ConsoleStream::Error, {"\r", lines});
        draw(true);
    } else {
        io::writeMessage(io::ConsoleStream::Error, {lines});
    }
}

void PlayerConsole::finish(StopReason reason) {
    cli::stopKeyInput();
    if (!statusLine_) return;
    std::string text = std::string(stopText(reason)) + " at position " + std::to_string(heard_.position + 1) + "/" +
                       std::to_string(song_->positionCount) + ", row " + std::to_string(heard_.row) + ", after " +
                       clockText(songBlocks_);
    if (totalBlocks_ != 0) text += " of " + clockText(totalBlocks_);
    putLine(text, true);
    statusLine_ = false;
}

}  // namespace tickplay
