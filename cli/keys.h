#pragma once
// The player's keys: one table for the console and the page. Each entry names an action, the
// keys that ask for it and the help line that `?`, --help, the README and the manual page show
// (tools/keytable prints the table as the page's JavaScript module, as Markdown and as the
// manual page's section, and a test holds the README and the manual page to it).

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tickplay::cli {

// Key codes: a character is its own code (0x01..0x7E); the keys without one have these.
constexpr int kNoKey = 0;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyLeft = 0x101;
constexpr int kKeyRight = 0x102;
constexpr int kKeyUp = 0x103;
constexpr int kKeyDown = 0x104;
constexpr int kKeyPageUp = 0x105;
constexpr int kKeyPageDown = 0x106;

enum class KeyAction : uint8_t {
    PauseResume,
    Stop,
    PreviousPosition,
    NextPosition,
    PreviousSubsong,
    NextSubsong,
    PreviousTrack,
    NextTrack,
    SeekBack,     // kSeekSeconds back in the song
    SeekForward,  // kSeekSeconds on
    Loop,
    GainDown,  // kGainStepDb
    GainUp,
    MuteChannel,  // the digit keys: the channel is digitChannel(key) in the digit bank
    DigitBank,    // the digit keys switch between channels 1..10 and 11..16
    UnmuteAll,
    TrackerView,
    Instruments,
    Keys,
};

constexpr int kSeekSeconds = 10;
constexpr int kGainStepDb = 1;
constexpr int kDigitChannels = 10;  // keys 1..9 and 0
constexpr int kMaxBoundKeys = 10;   // keys of one entry at most (the digits)

struct KeyBinding {
    KeyAction action;
    const char* name;                     // the action in the page's module: "next-track"
    std::array<int, kMaxBoundKeys> keys;  // its key codes; kNoKey after the last
    // The help line, on the first entry of each line: the keys as shown ("left, right") and
    // what they do. Null on an entry that shares the line above.
    const char* keysShown;
    const char* what;
};

// Every entry, in the help's order.
std::span<const KeyBinding> keyBindings();

// The entry a key belongs to, or null for a key that does nothing.
const KeyBinding* bindingOf(int key);

// The channel (0..kDigitChannels - 1) a digit key names in the first bank: 1 is 0, 0 is 9.
// -1 for any other key.
int digitChannel(int key);

// The name a browser gives a key in KeyboardEvent.key: "p", " ", "Escape", "ArrowLeft".
std::string webKeyName(int key);

// The lines of --help and of the `?` key: a heading, then one line an entry.
std::string keyHelpText();

// The same lines as the README's table (Markdown) and as the manual page's KEYS section (roff),
// which a test holds to these.
std::string keyHelpMarkdown();
std::string keyHelpManPage();

// The table as a JavaScript module for the page: the action of each key by the name a browser
// gives it, the help lines, the seek step, the gain's range and step, the digit keys' channels
// and the numbering of positions (from 1) and rows (from 0) on the status line.
std::string keyModuleJavaScript();

}  // namespace tickplay::cli
