#include "cli/keys.h"

namespace tickplay::cli {
namespace {

constexpr size_t kHelpColumn = 24;  // where the texts of the key lines begin, as the options'

using enum KeyAction;

constexpr KeyBinding kBindings[] = {
    {PauseResume, "pause", {' ', 'p'}, "space, p", "pause / resume"},
    {Stop, "stop", {'q', kKeyEscape}, "q, Esc", "stop (a capture is finished)"},
    {PreviousPosition, "previous-position", {kKeyLeft}, "left, right", "previous / next position"},
    {NextPosition, "next-position", {kKeyRight}, nullptr, nullptr},
    {PreviousSubsong, "previous-subsong", {kKeyUp}, "up, down", "previous / next subsong"},
    {NextSubsong, "next-subsong", {kKeyDown}, nullptr, nullptr},
    {PreviousTrack, "previous-track", {'b', kKeyPageUp}, "b, n (PgUp, PgDn)", "previous / next track of the list"},
    {NextTrack, "next-track", {'n', kKeyPageDown}, nullptr, nullptr},
    {SeekBack, "seek-back", {','}, ", .", "back / forward 10 s"},
    {SeekForward, "seek-forward", {'.'}, nullptr, nullptr},
    {Loop, "loop", {'l'}, "l", "loop on / off: on, each song plays until stopped"},
    {GainDown, "gain-down", {'-'}, "-, + (=)", "gain down / up 1 dB"},
    {GainUp, "gain-up", {'+', '='}, nullptr, nullptr},
    {MuteChannel,
     "mute",
     {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'},
     "1..9, 0",
     "mute / unmute channels 1..10 (11..16 after m)"},
    {DigitBank, "digit-bank", {'m'}, "m", "the digit keys switch between channels 1..10 and 11..16"},
    {UnmuteAll, "unmute-all", {'!'}, "!", "unmute every channel"},
    {TrackerView, "tracker-view", {'t'}, "t", "tracker view on / its next channels / off"},
    {Instruments, "instruments", {'i'}, "i", "list the instruments"},
    {Keys, "keys", {'?'}, "?", "list these keys"},
};

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

const KeyBinding* bindingOf(int key) {
    if (key == kNoKey) return nullptr;
    for (const KeyBinding& binding : kBindings)
        for (int bound : binding.keys)
            if (bound == key) return &binding;
    return nullptr;
}

int digitChannel(int key) {
    if (key == '0') return kDigitChannels - 1;
    if (key >= '1' && key <= '9') return key - '1';
    return -1;
}

std::string webKeyName(int key) {
    switch (key) {
        case kKeyEscape:
            return "Escape";
        case kKeyLeft:
            return "ArrowLeft";
        case kKeyRight:
            return "ArrowRight";
        case kKeyUp:
            return "ArrowUp";
        case kKeyDown:
            return "ArrowDown";
        case kKeyPageUp:
            return "PageUp";
        case kKeyPageDown:
            return "PageDown";
        default:
            return std::string(1, static_cast<char>(key));
    }
}

std::string keyHelpText() {
    std::string text = "Keys while playing (when standard input is a terminal):\n";
    for (const KeyBinding& binding : kBindings) {
        if (binding.keysShown == nullptr) continue;
        std::string line = std::string("  ") + binding.keysShown;
        line.resize(line.size() < kHelpColumn ? kHelpColumn : line.size() + 1, ' ');
        text += line + binding.what + "\n";
    }
    return text;
}

}  // namespace tickplay::cli
