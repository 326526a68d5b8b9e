#pragma once
// The commands of the format, defined once: the row commands, the extended row commands
// (row command E, chosen by the parameter's high digit, its low digit x the argument) and the
// instrument script commands, by number, with each one's name and the parameter values that
// act. The replay switches on the numbers and reads its ranges from here; the song compiler
// refuses a parameter outside the acting ranges (the replay would ignore it, so it is surely a
// slip); the fuzz seeds probe the edges of the ranges; the tests name commands by number here.

#include <cstdint>

namespace tickplay {

enum class RowCommand : uint8_t {
    JumpHundreds = 0x0,  // hundreds digit of the next position jump
    SlideUp = 0x1,
    SlideDown = 0x2,
    TonePortamento = 0x3,
    FilterPosition = 0x4,
    TonePortamentoVolumeSlide = 0x5,
    Pan = 0x7,
    SquareWidth = 0x9,
    VolumeSlide = 0xA,
    PositionJump = 0xB,
    Volume = 0xC,
    PatternBreak = 0xD,
    Extended = 0xE,
    Tempo = 0xF,
};

// Row command E: the parameter's high digit chooses, its low digit x is the argument.
enum class ExtendedCommand : uint8_t {
    FineSlideUp = 0x1,
    FineSlideDown = 0x2,
    VibratoDepth = 0x4,
    FineVolumeUp = 0xA,
    FineVolumeDown = 0xB,
    NoteCut = 0xC,
    NoteDelay = 0xD,
    KeepTranspose = 0xF,  // EF1, in modules of a later format version
};

enum class ScriptCommand : uint8_t {
    FilterPosition = 0x0,
    SlideUp = 0x1,
    SlideDown = 0x2,
    SquareWidth = 0x3,
    ModulationSwitches = 0x4,
    Jump = 0x5,
    RingTriangle = 0x7,
    RingSawtooth = 0x8,
    Pan = 0x9,
    Volume = 0xC,
    ScriptSpeed = 0xF,
};

// Parameters first..last (inclusive) act, in the way `meaning` names (null when the command's
// name says it all).
struct ParamRange {
    uint8_t first;
    uint8_t last;
    const char* meaning;
    constexpr bool holds(uint32_t param) const { return param >= first && param <= last; }
};

// The ranges the replay reads: volumes, filter positions, the jump's hundreds digit, EF's x.
constexpr ParamRange kNoteVolumeParams{0x00, 0x40, "note volume"};         // row and script C: 0..64
constexpr ParamRange kAllChannelVolumeParams{0x50, 0x90, "all channels"};  // row C: every channel's master volume 0..64
constexpr ParamRange kScriptVolumeParams{0x50, 0x90, "script volume"};     // script C: script volume 0..64
constexpr ParamRange kChannelVolumeParams{0xA0, 0xE0,
                                          "this channel"};       // row and script C: this channel's master volume
constexpr ParamRange kHeldFilterParams{0x01, 0x3F, nullptr};     // row 4: held for the next script filter command
constexpr ParamRange kFilterNowParams{0x41, 0x7F, nullptr};      // row 4: filter position param - 0x40 at once
constexpr ParamRange kScriptFilterParams{0x01, 0x3F, nullptr};   // script 0: filter position 1..63
constexpr ParamRange kHundredsParams{0x01, 0x09, nullptr};       // row 0 (the replay reads the low digit only)
constexpr ParamRange kKeepTransposeArgument{0x1, 0x1, nullptr};  // EFx acts for x = 1 only

constexpr int kMaxParamRanges = 3;

// One command number. A command whose name is null does nothing with any parameter; one with
// no ranges acts with every parameter (for extended commands: every argument x).
struct CommandInfo {
    const char* name;       // "position jump"; null = does nothing
    const char* paramName;  // how a complaint names the parameter ("volume parameter")
    bool decimal;           // the parameter is two decimal digits (0x1F would read as 25)
    uint8_t rangeCount;     // 0..kMaxParamRanges
    ParamRange ranges[kMaxParamRanges];

    constexpr bool acts() const { return name != nullptr; }
    // True when the parameter (for extended commands: the argument x) does something.
    constexpr bool actsWith(uint32_t param) const {
        if (!acts()) return false;
        if (rangeCount == 0) return true;
        for (int i = 0; i < rangeCount; ++i) {
            if (ranges[i].holds(param)) return true;
        }
        return false;
    }
};

constexpr CommandInfo kRowCommands[16] = {
    {"position hundreds", "position hundreds", false, 1, {kHundredsParams}},
    {"portamento up", nullptr, false, 0, {}},
    {"portamento down", nullptr, false, 0, {}},
    {"tone portamento", nullptr, false, 0, {}},
    {"filter position", "filter parameter", false, 2, {kHeldFilterParams, kFilterNowParams}},
    {"tone portamento and volume slide", nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {"pan", nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {"square width", nullptr, false, 0, {}},
    {"volume slide", nullptr, false, 0, {}},
    {"position jump", nullptr, true, 0, {}},
    {"volume", "volume parameter", false, 3, {kNoteVolumeParams, kAllChannelVolumeParams, kChannelVolumeParams}},
    {"pattern break", nullptr, true, 0, {}},
    {"extended", nullptr, false, 0, {}},
    {"tempo", nullptr, false, 0, {}},
};

// By the high digit of row command E's parameter; the ranges are of its low digit x.
constexpr CommandInfo kExtendedCommands[16] = {
    {nullptr, nullptr, false, 0, {}},           {"fine slide up", nullptr, false, 0, {}},
    {"fine slide down", nullptr, false, 0, {}}, {nullptr, nullptr, false, 0, {}},
    {"vibrato depth", nullptr, false, 0, {}},   {nullptr, nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},           {nullptr, nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},           {nullptr, nullptr, false, 0, {}},
    {"fine volume up", nullptr, false, 0, {}},  {"fine volume down", nullptr, false, 0, {}},
    {"note cut", nullptr, false, 0, {}},        {"note delay", nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},           {"keep transpose", nullptr, false, 1, {kKeepTransposeArgument}},
};

// Script commands 7 and 8 act with every parameter: 1..60 and 129..188 set a ring note, any
// other value switches ring modulation off.
constexpr CommandInfo kScriptCommands[16] = {
    {"filter position", "filter position", false, 1, {kScriptFilterParams}},
    {"slide up", nullptr, false, 0, {}},
    {"slide down", nullptr, false, 0, {}},
    {"square width", nullptr, false, 0, {}},
    {"modulation switches", nullptr, false, 0, {}},
    {"jump", nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {"ring modulation, triangle", nullptr, false, 0, {}},
    {"ring modulation, sawtooth", nullptr, false, 0, {}},
    {"pan", nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {"volume", "volume parameter", false, 3, {kNoteVolumeParams, kScriptVolumeParams, kChannelVolumeParams}},
    {nullptr, nullptr, false, 0, {}},
    {nullptr, nullptr, false, 0, {}},
    {"script speed", nullptr, false, 0, {}},
};

constexpr const CommandInfo& rowCommandInfo(RowCommand c) { return kRowCommands[static_cast<uint8_t>(c)]; }
constexpr const CommandInfo& extendedCommandInfo(ExtendedCommand c) {
    return kExtendedCommands[static_cast<uint8_t>(c)];
}
constexpr const CommandInfo& scriptCommandInfo(ScriptCommand c) { return kScriptCommands[static_cast<uint8_t>(c)]; }

// Every named command number has a name in its table, and the unnamed numbers have none.
static_assert(rowCommandInfo(RowCommand::Tempo).acts() && !kRowCommands[0x6].acts() && !kRowCommands[0x8].acts());
static_assert(extendedCommandInfo(ExtendedCommand::KeepTranspose).actsWith(1) &&
              !extendedCommandInfo(ExtendedCommand::KeepTranspose).actsWith(2));
static_assert(scriptCommandInfo(ScriptCommand::ScriptSpeed).acts() && !kScriptCommands[0xE].acts());

}  // namespace tickplay
