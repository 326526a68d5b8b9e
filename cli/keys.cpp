/*
 * Holds one constant table of the player's keys and derives everything about them from it: the
 * lookup from a key code to its action, the help as plain text, Markdown and a man page, and a
 * JavaScript module for a web page. Each generator walks the table in order and escapes or pads
 * the same texts for its own format, so a changed row reaches the lookup and every help form
 * together. Nothing here changes after start-up, and the functions share no other state.
 */
#include "cli/keys.h"

#include <cstdio>

#include "engine/mixer/gain.h"

namespace tickplay::cli {
namespace {

constexpr size_t kHelpColumn = 24;  // where the texts of the key lines begin, as the options'

using enum KeyAction;

// Order matters: a row whose shown keys and text are null continues the row above it, whose text
// describes both, so the two must stay adjacent. A key belongs in one row only: bindingOf takes
// the first match, while in the generated JavaScript object the last entry would win.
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

// The span views static storage, so it stays valid for the whole run.
std::span<const KeyBinding> keyBindings() { return kBindings; }

const KeyBinding* bindingOf(int key) {
    // Key slots a row leaves unfilled hold kNoKey, so without this check "no key" would match the
    // first row with a free slot, the pause row.
    if (key == kNoKey) return nullptr;
    for (const KeyBinding& binding : kBindings)
        for (int bound : binding.keys)
            if (bound == key) return &binding;
    return nullptr;
}

// Channels count from 0 within the bank: '1' gives 0, '9' gives 8, and '0', which follows 9 on the
// keyboard, gives the bank's last. Any other key gives -1.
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
            // Only character keys may arrive here; a new key code that is no character needs a
            // case of its own, or the cast cuts it down to one unrelated byte.
            return std::string(1, static_cast<char>(key));
    }
}

std::string keyHelpText() {
    std::string text = "Keys while playing (when standard input is a terminal):\n";
    for (const KeyBinding& binding : kBindings) {
        if (binding.keysShown == nullptr) continue;
        std::string line = std::string("  ") + binding.keysShown;
        // Pads to the text column: "  space, p" is 10 characters and gets 14 spaces. A line
        // already 24 or longer gets a single space, so keys and text never run together.
        line.resize(line.size() < kHelpColumn ? kHelpColumn : line.size() + 1, ' ');
        text += line + binding.what + "\n";
    }
    return text;
}

namespace {

// A JavaScript string literal.
std::string jsString(const std::string& text) {
    std::string quoted = "'";
    // The control test compares as unsigned, since a byte from 0x80 up may be negative as a plain
    // char and would pass for a control character; such bytes are copied unchanged.
    for (char c : text) {
        if (c == '\\' || c == '\'') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Four characters and the terminating null fit: a tab becomes \x09.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Text for roff: backslashes and minus signs escaped, a line that begins with a control
// character guarded.
std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // At the start of a line roff would take a dot or an apostrophe for a request; \& prints
    // nothing but moves it off the first place.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// The help text of a line as a sentence: "Pause / resume."
std::string sentence(const char* what) {
    // The text must not be null, so callers skip continuation rows first.
    std::string text = what;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

}  // namespace

std::string keyHelpMarkdown() {
    std::string text = "| key | |\n|---|---|\n";
    // The texts go in unescaped, so a vertical bar or a backtick in the table would break the
    // Markdown row.
    for (const KeyBinding& binding : kBindings)
        if (binding.keysShown != nullptr)
            text += std::string("| `") + binding.keysShown + "` | " + binding.what + " |\n";
    return text;
}

std::string keyHelpManPage() {
    std::string text = ".SH KEYS\n";
    for (const KeyBinding& binding : kBindings) {
        if (binding.keysShown == nullptr) continue;
        // .TP takes the next line as the tag and what follows as its indented text; the quotes
        // keep keys with spaces, such as "q, Esc", one argument.
        text += ".TP\n.B \"" + roffText(binding.keysShown) + "\"\n" + roffText(sentence(binding.what)) + "\n";
    }
    return text;
}

std::string keyModuleJavaScript() {
    std::string js =
        "// The keys of tickplay's console player and of this page, generated at build time from the\n"
        "// player's key table (cli/keys.cpp) by tickplay-keytable: change the table, not this file.\n\n";
    js += "export const SEEK_SECONDS = " + std::to_string(kSeekSeconds) + ";\n";
    js += "export const GAIN_STEP_DB = " + std::to_string(kGainStepDb) + ";\n";
    js += "export const GAIN_MIN_DB = " + std::to_string(kMinGainDb) + ";\n";
    js += "export const GAIN_MAX_DB = " + std::to_string(kMaxGainDb) + ";\n";
    js += "// The digit keys mute channels 1..DIGIT_CHANNELS; after 'digit-bank', the ones after those.\n";
    js += "export const DIGIT_CHANNELS = " + std::to_string(kDigitChannels) + ";\n";
    js += "// The status line numbers positions from 1 and rows from 0.\n";
    js += "export const FIRST_POSITION = 1;\nexport const FIRST_ROW = 0;\n\n";
    js += "// The action of each key, by KeyboardEvent.key.\nexport const KEY_ACTIONS = Object.freeze({\n";
    // Continuation rows are included here, unlike in the help, because each has an action name of
    // its own.
    for (const KeyBinding& binding : kBindings)
        for (int key : binding.keys)
            if (key != kNoKey) js += "  " + jsString(webKeyName(key)) + ": " + jsString(binding.name) + ",\n";
    js +=
        "});\n\n// The channel (from 0) a digit key names in the first bank.\nexport const DIGIT_CHANNEL = "
        "Object.freeze({\n";
    for (int key = '0'; key <= '9'; ++key)
        js += "  " + jsString(webKeyName(key)) + ": " + std::to_string(digitChannel(key)) + ",\n";
    js += "});\n\n// The help, a line each: the keys as shown, what they do, and their actions.\n";
    js += "export const KEY_HELP = Object.freeze([\n";
    for (size_t i = 0; i < std::size(kBindings); ++i) {
        const KeyBinding& binding = kBindings[i];
        if (binding.keysShown == nullptr) continue;
        js += "  { keys: " + jsString(binding.keysShown) + ", what: " + jsString(binding.what) + ", actions: [" +
              jsString(binding.name);
        // Gathers the continuation rows that follow: "left, right" lists previous-position, then
        // next-position, and stops at previous-subsong, which has shown keys again. The outer loop
        // then skips the rows gathered.
        for (size_t j = i + 1; j < std::size(kBindings) && kBindings[j].keysShown == nullptr; ++j)
            js += ", " + jsString(kBindings[j].name);
        js += "] },\n";
    }
    js += "]);\n\n// The action of a key, or null for a key that does nothing.\n";
    // hasOwn keeps names inherited from Object.prototype, such as "toString", from being returned
    // as actions.
    js += "export function keyAction(key) {\n  return Object.hasOwn(KEY_ACTIONS, key) ? KEY_ACTIONS[key] : null;\n}\n";
    return js;
}

}  // namespace tickplay::cli
