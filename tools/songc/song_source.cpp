/*
 * Turns the text form of a song into an image::ModuleDesc, or into one error that names a line and
 * a column. The text is cut into lines and tokens, and a line goes to the handler of whichever
 * block is open, which checks its syntax and ranges and stores the result in the parser. Names
 * used in rows and positions, row and channel counts and jump targets wait until the last line is
 * read, because blocks and settings may come in any order. A final pass checks them, replaces
 * names with numbers and fills the result. Parsing stops at the first fault.
 */
#include "tools/songc/song_source.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/limits.h"
#include "engine/replay/commands.h"

namespace tickplay::songc {
namespace {

constexpr int kMaxTrackLength = kMaxRows;
// Track numbers go into a uint8_t with 0 reserved, which leaves 255 for named tracks.
constexpr int kMaxNamedTracks = 255;    // tracks 1..255; track 0 is the silent track "--"
constexpr int kMaxScriptEntries = 255;  // the entry count is one image byte
constexpr size_t kMaxNameLength = 127;  // names fill 128-byte fields together with their NUL
constexpr int kNotesPerOctave = 12;
constexpr int kLowestOctave = 1;      // C-1 is note 1
constexpr int kHighestOctave = 5;     // B-5 is note 60
// A relative note is stored one higher than written.
constexpr int kMaxRelativeNote = 62;  // script "+62" is stored as note 63

// The text is a view into the source passed to the parser, not a copy, so anything kept beyond the
// current line has to be copied into a std::string.
struct Token {
    std::string_view text;
    // Counted from 1 in bytes, so a tab is one column.
    int column;
};

struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

// A name used in a row or a position, looked up once the whole source has been read (blocks may
// come in any order).
struct Reference {
    // A copy, because the tokens it came from are gone by the time the name is looked up.
    std::string name;  // empty: none
    // The line and column let an undefined name be reported where it was used, although that is
    // only found out after the last line.
    int line = 0;
    int column = 0;
};

struct RowSource {
    // The instrument number in here is filled in by resolve(), on a copy of the row; until then
    // only the reference below knows the instrument.
    image::Row row;
    Reference instrument;
    int line = 0;
    // Where the two commands stand in the line, kept for the messages of checkJumps().
    std::array<int, 2> commandColumn{};
};

struct TrackSource {
    std::string name;
    int line = 0;     // the "track" line
    // A wrong row count is reported here, since it can only be judged once the "rows" setting is
    // certain.
    int endLine = 0;  // its "end" line
    std::vector<RowSource> rows;
};

struct PositionEntry {
    Reference track;  // empty name: the silent track 0
    int8_t transpose = 0;
};

struct PositionSource {
    int line = 0;
    std::vector<PositionEntry> entries;
    // Runs parallel to entries, so a surplus column can be pointed at after the tokens are gone.
    std::vector<int> columns;  // column of each entry
};

// Remembers where a setting was given, so that a second one can be refused with the line of the
// first. Lines count from 1, which leaves 0 free as the unset mark.
struct Setting {
    int line = 0;  // 0 while not given
};

// A run of dashes of whatever length counts as an empty field, so "-", "--" and "---" mean the
// same in note, instrument, waveform and track columns. Command columns are stricter and take only
// "---".
bool isEmptyField(std::string_view text) {
    return !text.empty() && text.find_first_not_of('-') == std::string_view::npos;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Names may not hold '+' or '-'. positionLine() relies on this when it cuts a transpose off a
// track name at the first sign.
bool isName(std::string_view text) {
    if (text.empty() || text.size() > kMaxNameLength) {
        return false;
    }
    for (char c : text) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    return true;
}

// Returns -1 for a character that is not a hex digit; both letter cases are accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Note names as trackers show them: C-4, C#4, ... B-5. Returns 1..60, or 0 if not a note.
int noteNumber(std::string_view text) {
    static constexpr std::array<std::string_view, kNotesPerOctave> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                                             "F#", "G-", "G#", "A-", "A#", "B-"};
    // Checking the length first keeps text[2] in bounds. The octave digit must be 1 to 5, so "C-0"
    // and "C-6" are not notes.
    if (text.size() != 3 || text[2] < '0' + kLowestOctave || text[2] > '0' + kHighestOctave) {
        return 0;
    }
    for (int i = 0; i < kNotesPerOctave; ++i) {
        if (text.substr(0, 2) == kNames[static_cast<size_t>(i)]) {
            // Notes count semitones from 1: C-4 gives (4 - 1) * 12 + 0 + 1 = 37, C#4 gives 38 and
            // B-5 gives 48 + 11 + 1 = 60. The final + 1 keeps 0 free for "not a note".
            return (text[2] - '0' - kLowestOctave) * kNotesPerOctave + i + 1;
        }
    }
    return 0;
}

// Only the low eight bits are shown, as two uppercase digits.
std::string hex2(int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// "1 row", "2 rows".
std::string counted(size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result.append(text);
    result.push_back('\'');
    return result;
}

// Splits a line into tokens. A word beginning with '#' starts a comment (so sharps such as C#4
// are notes, not comments); a double-quoted string is one token.
// Returns false with *badColumn set when a quote is not closed.
bool tokenize(std::string_view text, std::vector<Token>* tokens, int* badColumn) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Counting '\r' as a blank lets files with CRLF line ends through, since run() splits at
        // '\n' only.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            // Reached only where a token would begin. In "C#4" the word branch below has already
            // taken the sharp along with the rest of the word.
            break;
        } else if (c == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) {
                *badColumn = static_cast<int>(i) + 1;
                return false;
            }
            // The token keeps both quotes. That is how the title setting tells a quoted string
            // from a bare word, and it strips them itself.
            tokens->push_back({text.substr(i, close + 1 - i), static_cast<int>(i) + 1});
            i = close + 1;
        } else {
            // A word runs to the next blank, so a '#' or a quote in its middle is part of it.
            size_t end = text.find_first_of(" \t\r", i);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            tokens->push_back({text.substr(i, end - i), static_cast<int>(i) + 1});
            i = end;
        }
    }
    return true;
}

// One numeric value of a setting: its name in messages, its range and where it is stored.
struct InstrumentValue {
    const char* what;
    int low;
    int high;
    // A pointer to member, so one loop in instrumentLine() can store into different fields. The
    // fields are single bytes, so high must not exceed 255.
    uint8_t image::InstrumentDesc::*field;
};

// A keyword with its values in the order they are written on the line. instrumentLine() takes the
// expected number of values from the size of the list, so adding an entry to the table is enough
// for a new setting made of plain byte values.
struct InstrumentSetting {
    std::string_view keyword;
    const char* usage;  // what the values are, for the column-count message
    std::vector<InstrumentValue> values;
};

using ID = image::InstrumentDesc;

// Settings that need more than a range check ("wave", "hardcut" and "script") are not listed here;
// instrumentLine() handles them after searching this table.
const InstrumentSetting kInstrumentSettings[] = {
    {"volume", "volume", {{"volume", 0, 64, &ID::volume}}},
    {"attack",
     "frames, volume",
     {{"attack frames", 0, 255, &ID::attackFrames}, {"attack volume", 0, 64, &ID::attackVolume}}},
    {"decay",
     "frames, volume",
     {{"decay frames", 0, 255, &ID::decayFrames}, {"decay volume", 0, 64, &ID::decayVolume}}},
    {"sustain", "frames", {{"sustain frames", 0, 255, &ID::sustainFrames}}},
    {"release",
     "frames, volume",
     {{"release frames", 0, 255, &ID::releaseFrames}, {"release volume", 0, 64, &ID::releaseVolume}}},
    {"filter",
     "low limit, high limit, speed",
     {{"filter low limit", 0, 63, &ID::filterLow},
      {"filter high limit", 0, 63, &ID::filterHigh},
      {"filter speed", 0, 63, &ID::filterSpeed}}},
    {"square",
     "low limit, high limit, speed",
     {{"square low limit", 0, 255, &ID::squareLow},
      {"square high limit", 0, 255, &ID::squareHigh},
      {"square speed", 0, 255, &ID::squareSpeed}}},
    {"vibrato",
     "delay, depth, speed",
     {{"vibrato delay", 0, 255, &ID::vibratoDelay},
      {"vibrato depth", 0, 15, &ID::vibratoDepth},
      {"vibrato speed", 0, 255, &ID::vibratoSpeed}}},
};

// "01..3F, 41..7F", or with what each range does: "00..40 note volume, 50..90 all channels, ...".
std::string rangesText(const CommandInfo& info) {
    std::string text;
    for (int i = 0; i < info.rangeCount; ++i) {
        const ParamRange& range = info.ranges[i];
        if (!text.empty()) text += ", ";
        text += hex2(range.first) + ".." + hex2(range.last);
        // The meaning is optional in the table; without one only the bare range is printed.
        if (range.meaning != nullptr) text += std::string(" ") + range.meaning;
    }
    return text;
}

// Some parameters are written as two decimal digits in a hex byte: 0x25 means 25, while 0x2A is
// refused because its low digit is above 9.
bool isDecimalParam(int param) { return (param >> 4) <= 9 && (param & 0xF) <= 9; }

// Reads a parameter whose two hex digits stand for decimal ones: 0x25 gives 2 * 10 + 5 = 25. The
// result only makes sense for values that isDecimalParam() accepts.
int decimalParam(int param) { return (param >> 4) * 10 + (param & 0xF); }

// Parameter checks of row and script commands, from the command table: a command or a
// parameter the replay would ignore is refused, since it is almost surely a typing slip.
// Command 0 with parameter 00 is an empty slot. Returns the complaint, or empty when fine.
std::string commandFault(const CommandInfo& info, const char* kind, int command, int param) {
    // The command must be 0 to 15, as it indexes this string and, in the callers, the command
    // tables. hexDigit() guarantees that for parsed commands.
    const std::string digit(1, "0123456789ABCDEF"[command]);
    // This comes before the empty-slot test below, so entry 0 of each table has to count as
    // acting, or "---" would be refused.
    if (!info.acts()) return std::string(kind) + " command " + digit + " does nothing";
    if (info.decimal && !isDecimalParam(param)) {
        return "parameter " + hex2(param) + " of command " + digit + " is not a two-digit decimal number";
    }
    // "---" and "000" both arrive here as command 0 with parameter 0, so they are equally accepted
    // as empty.
    if (command == 0 && param == 0) return {};
    if (!info.actsWith(static_cast<uint32_t>(param))) {
        return std::string(info.paramName) + " " + hex2(param) + " is out of range (" + rangesText(info) + ")";
    }
    return {};
}

std::string rowCommandFault(int command, int param) {
    // The high digit of an extended command's parameter selects a command of its own and the low
    // digit is that command's value: parameter C3 looks up entry 12 and tests the value 3. The
    // ordinary row table is not consulted for it.
    if (command == static_cast<int>(RowCommand::Extended)) {
        const CommandInfo& extended = kExtendedCommands[param >> 4];
        return extended.actsWith(static_cast<uint32_t>(param & 0xF))
                   ? std::string{}
                   : "extended command E" + hex2(param) + " does nothing";
    }
    return commandFault(kRowCommands[command], "row", command, param);
}

std::string scriptCommandFault(int command, int param) {
    return commandFault(kScriptCommands[command], "script", command, param);
}

// Holds the state of one parse. run() feeds it line by line; methods that return bool give false
// after storing a message in error_, and callers pass that false straight up, so nothing is parsed
// after a fault. The members are not reset, so each parse needs a new object.
class Parser {
public:
    // The first fault found, once run() has returned false.
    const Error& error() const { return error_; }

    bool run(std::string_view text, image::ModuleDesc* song) {
        int number = 0;
        size_t start = 0;
        // With <= the piece after the final '\n' is also taken as a line. It is empty if the text
        // ends in a newline and harmless then; without a final newline it is the last real line.
        // Once end is text.size(), start becomes one more and the loop ends.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            Line line;
            line.number = ++number;
            int badColumn = 0;
            if (!tokenize(text.substr(start, end - start), &line.tokens, &badColumn)) {
                return fail(line.number, badColumn, "the quote is not closed");
            }
            // Blank and comment-only lines yield no tokens and are skipped here, so the handlers
            // can read tokens[0] without checking. They are still counted, which keeps the line
            // numbers right.
            if (!line.tokens.empty() && !dispatch(line)) {
                return false;
            }
            start = end + 1;
        }
        // An open block has to be caught before resolve(), which takes the gathered tracks as
        // complete and reports row counts at their "end" lines.
        if (block_ != Block::None) {
            return fail(blockLine_, 1, "this block is not closed with 'end'");
        }
        return resolve(song);
    }

private:
    // Which block the next line belongs to. There is no stack: Script replaces Instrument when a
    // script opens, and closing it leads to None.
    enum class Block { None, Instrument, Script, Track, Positions };

    // Stores "line:column: message", for instance "12:5: unknown note ...", and returns false so
    // that a caller can report and leave in one statement.
    bool fail(int line, int column, std::string message) {
        error_.message = std::to_string(line) + ":" + std::to_string(column) + ": " + message;
        return false;
    }

    // Points at the token with this index, which must exist in the line.
    bool fail(const Line& line, size_t index, std::string message) {
        return fail(line.number, line.tokens[index].column, std::move(message));
    }

    bool dispatch(const Line& line) {
        std::string_view word = line.tokens[0].text;
        // Tested ahead of the block's own handler, so "end" as the first word closes a block of
        // whatever kind. A position line therefore cannot begin with the plain name of a track
        // called "end".
        if (block_ != Block::None && word == "end") {
            if (line.tokens.size() != 1) {
                return fail(line, 1, "'end' stands alone on its line");
            }
            return closeBlock(line);
        }
        switch (block_) {
            case Block::None:
                return topLevelLine(line);
            case Block::Instrument:
                return instrumentLine(line);
            case Block::Script:
                return scriptLine(line);
            case Block::Track:
                return trackRow(line);
            case Block::Positions:
                return positionLine(line);
        }
        // The cases above all return; this only gives the function a value on the path the
        // compiler still sees.
        return false;
    }

    bool closeBlock(const Line& line) {
        if (block_ == Block::Track) {
            tracks_.back().endLine = line.number;
        }
        // Also the way out of a script: its "end" closes the instrument along with it, so "script"
        // has to be the last setting of an instrument and the pair takes a single "end".
        block_ = Block::None;
        return true;
    }

    // A setting takes exactly `count` values after its keyword.
    bool expectValues(const Line& line, size_t count, const char* usage) {
        if (line.tokens.size() == count + 1) {
            return true;
        }
        std::string message = quoted(line.tokens[0].text) + " takes " + std::to_string(count) +
                              (count == 1 ? " value" : " values") + " (" + usage + "), found " +
                              std::to_string(line.tokens.size() - 1);
        // With too many values the message points at the first surplus one; with too few there is
        // no such token, so it points at the keyword.
        size_t at = line.tokens.size() > count + 1 ? count + 1 : 0;
        return fail(line, at, std::move(message));
    }

    // Parses a whole token as a decimal number from low to high. A failure is reported at the
    // token, and *out is then left as it was.
    bool number(const Line& line, size_t index, const char* what, int low, int high, int* out) {
        std::string_view text = line.tokens[index].text;
        int value = 0;
        const char* first = text.data();
        const char* last = text.data() + text.size();
        // from_chars does not accept a leading '+', so it is skipped by hand.
        if (!text.empty() && *first == '+') {
            ++first;
        }
        auto [end, ec] = std::from_chars(first, last, value);
        // Overflow needs its own test, because from_chars leaves value at 0 then, which could lie
        // in range. It is reported as out of range, like a number that fits an int but misses the
        // limits.
        if (ec == std::errc::result_out_of_range ||
            (ec == std::errc{} && end == last && (value < low || value > high))) {
            return fail(line, index,
                        std::string(what) + " " + std::string(text) + " is out of range (" + std::to_string(low) +
                            ".." + std::to_string(high) + ")");
        }
        // The test end != last refuses trailing text: "12x" parses as 12 but stops before the x.
        if (ec != std::errc{} || end != last || first == last) {
            return fail(line, index, "expected a number for " + std::string(what) + ", found " + quoted(text));
        }
        *out = value;
        return true;
    }

    bool once(Setting* setting, const Line& line) {
        if (setting->line != 0) {
            return fail(line, 0,
                        quoted(line.tokens[0].text) + " is already given on line " + std::to_string(setting->line));
        }
        // Marked before the values are checked, which does no harm because a bad value ends the
        // parse anyway.
        setting->line = line.number;
        return true;
    }

    // A header setting that holds one number.
    bool headerNumber(const Line& line, Setting* setting, const char* what, int low, int high, int* out) {
        // The order matters: number() reads tokens[1], which is only known to exist once
        // expectValues() has passed.
        return once(setting, line) && expectValues(line, 1, what) && number(line, 1, what, low, high, out);
    }

    bool topLevelLine(const Line& line) {
        std::string_view word = line.tokens[0].text;
        int value = 0;
        if (word == "title") {
            if (!once(&titleSet_, line) || !expectValues(line, 1, "the title in double quotes")) {
                return false;
            }
            std::string_view text = line.tokens[1].text;
            // A token that starts with a quote also ends with one, because tokenize() refuses an
            // open quote. Looking at the front is therefore enough before both ends are cut off;
            // "" gives an empty title.
            if (text.size() < 2 || text.front() != '"') {
                return fail(line, 1, "the title is written in double quotes");
            }
            text = text.substr(1, text.size() - 2);
            if (text.size() > kMaxNameLength) {
                return fail(line, 1, "the title is longer than 127 characters");
            }
            header_.title = std::string(text);
            return true;
        }
        if (word == "version") {
            if (!headerNumber(line, &versionSet_, "format version", 0, 255, &value)) return false;
            header_.formatVersion = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "channels") {
            if (!headerNumber(line, &channelsSet_, "channels", kMinChannels, kMaxChannels, &value)) return false;
            header_.channels = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "speed") {
            if (!headerNumber(line, &speedSet_, "speed multiplier", 1, 4, &value)) return false;
            header_.speedMultiplier = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "restart") {
            // Only the general limit is checked here. Whether the position exists is decided in
            // resolve(), as the positions may still follow.
            if (!headerNumber(line, &restartSet_, "restart position", 0, static_cast<int>(kMaxPositions) - 1, &value)) {
                return false;
            }
            header_.restartPosition = static_cast<uint16_t>(value);
            // Kept because resolve() may have to report the restart position long after this line
            // is gone.
            restartColumn_ = line.tokens[1].column;
            return true;
        }
        if (word == "separation") {
            if (!headerNumber(line, &separationSet_, "stereo separation", 0, 4, &value)) return false;
            header_.stereoSeparation = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "gain") {
            if (!headerNumber(line, &gainSet_, "mix gain", 0, 255, &value)) return false;
            header_.mixGain = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "rows") {
            if (!headerNumber(line, &rowsSet_, "track length", 1, kMaxTrackLength, &value)) return false;
            header_.trackLength = static_cast<uint8_t>(value);
            return true;
        }
        if (word == "subsong") {
            if (!expectValues(line, 1, "start position") ||
                !number(line, 1, "subsong start", 0, static_cast<int>(kMaxPositions) - 1, &value)) {
                return false;
            }
            // Unlike the header settings, "subsong" may be repeated; the order of the lines
            // becomes the order of the subsongs.
            subsongs_.push_back({value, line.number, line.tokens[1].column});
            return true;
        }
        if (word == "instrument") {
            return openInstrument(line);
        }
        if (word == "track") {
            return openTrack(line);
        }
        if (word == "positions") {
            // At most one positions block is allowed. Its line is remembered even if the block
            // stays empty, so resolve() can point at it.
            if (!once(&positionsSet_, line) || !expectValues(line, 0, "none")) {
                return false;
            }
            block_ = Block::Positions;
            blockLine_ = line.number;
            return true;
        }
        if (word == "end") {
            return fail(line, 0, "'end' without an open block");
        }
        return fail(line, 0, "unknown setting " + quoted(word));
    }

    bool blockName(const Line& line, const char* kind, std::string* name) {
        if (!expectValues(line, 1, "its name")) {
            return false;
        }
        std::string_view text = line.tokens[1].text;
        if (!isName(text)) {
            return fail(
                line, 1,
                std::string("bad ") + kind + " name " + quoted(text) + " (letters, digits and '_', at most 127)");
        }
        *name = std::string(text);
        return true;
    }

    bool openInstrument(const Line& line) {
        std::string name;
        if (!blockName(line, "instrument", &name)) {
            return false;
        }
        auto known = instrumentNumbers_.find(name);
        if (known != instrumentNumbers_.end()) {
            // Instrument numbers start at 1 and the line list at 0, hence the - 1.
            return fail(line, 1,
                        "instrument " + quoted(name) + " is already defined on line " +
                            std::to_string(instrumentLines_[static_cast<size_t>(known->second - 1)]));
        }
        if (instruments_.size() >= kMaxInstruments) {
            return fail(line, 0, "too many instruments (at most 64)");
        }
        image::InstrumentDesc instrument;
        instrument.name = name;
        instruments_.push_back(instrument);
        instrumentLines_.push_back(line.number);
        // Taken after push_back(), so the first instrument gets number 1. In rows a number is only
        // set when an instrument is named.
        instrumentNumbers_[name] = static_cast<int>(instruments_.size());
        // The settings already seen belong to one instrument; without this the next one could not
        // give its own volume.
        instrumentSettings_.clear();
        block_ = Block::Instrument;
        blockLine_ = line.number;
        return true;
    }

    bool instrumentLine(const Line& line) {
        std::string_view word = line.tokens[0].text;
        image::InstrumentDesc& instrument = instruments_.back();
        Setting& setting = instrumentSettings_[std::string(word)];
        for (const InstrumentSetting& known : kInstrumentSettings) {
            if (word != known.keyword) {
                continue;
            }
            if (!once(&setting, line) || !expectValues(line, known.values.size(), known.usage)) {
                return false;
            }
            for (size_t i = 0; i < known.values.size(); ++i) {
                const InstrumentValue& v = known.values[i];
                int value = 0;
                if (!number(line, i + 1, v.what, v.low, v.high, &value)) {
                    return false;
                }
                // The limits in the table keep the value within a byte, so the cast loses nothing.
                instrument.*v.field = static_cast<uint8_t>(value);
            }
            return true;
        }
        int value = 0;
        if (word == "wave") {
            if (!once(&setting, line) || !expectValues(line, 1, "length in samples")) {
                return false;
            }
            if (!number(line, 1, "wave length", waveLength(0), waveLength(kLongestWaveCode), &value)) {
                return false;
            }
            // The module stores a code instead of the length, so the code is found by trying each
            // one. A length inside the range can still have none: 48 passes number() but matches
            // no code and is refused below.
            for (uint8_t code = 0; code <= kLongestWaveCode; ++code) {
                if (waveLength(code) == value) {
                    instrument.waveLength = code;
                    return true;
                }
            }
            return fail(line, 1, "wave length " + std::to_string(value) + " is not 4, 8, 16, 32, 64 or 128");
        }
        if (word == "hardcut") {
            if (!once(&setting, line)) {
                return false;
            }
            if (line.tokens.size() != 2 && line.tokens.size() != 3) {
                // With neither two nor three tokens this call is certain to fail; it is made for
                // its message and its column.
                return expectValues(line, 1, "frames, then optionally 'release'");
            }
            if (!number(line, 1, "hard cut frames", 0, 7, &value)) {
                return false;
            }
            instrument.hardCutFrames = static_cast<uint8_t>(value);
            if (line.tokens.size() == 3) {
                if (line.tokens[2].text != "release") {
                    return fail(line, 2,
                                "expected 'release' after the hard cut frames, found " + quoted(line.tokens[2].text));
                }
                instrument.hardCutRelease = true;
            }
            return true;
        }
        if (word == "script") {
            if (!once(&setting, line) || !expectValues(line, 1, "ticks per entry") ||
                !number(line, 1, "script speed", 0, 255, &value)) {
                return false;
            }
            instrument.scriptSpeed = static_cast<uint8_t>(value);
            // blockLine_ is left alone, so a script that is never closed is reported at the line
            // that opened its instrument.
            block_ = Block::Script;
            return true;
        }
        return fail(line, 0, "unknown instrument setting " + quoted(word));
    }

    // A command column: "---" for none, or a command digit and a two-digit hex parameter.
    bool command(const Line& line, size_t index, uint8_t* cmd, uint8_t* param) {
        std::string_view text = line.tokens[index].text;
        if (text == "---") {
            *cmd = 0;
            *param = 0;
            return true;
        }
        // The length is tested before each index, so a short token gives -1 and not a read past
        // its end. "A0F" gives 10, 0 and 15, that is command 10 with parameter 0 * 16 + 15 = 15.
        int c = text.size() == 3 ? hexDigit(text[0]) : -1;
        int hi = text.size() == 3 ? hexDigit(text[1]) : -1;
        int lo = text.size() == 3 ? hexDigit(text[2]) : -1;
        if (c < 0 || hi < 0 || lo < 0) {
            return fail(
                line, index,
                "bad command " + quoted(text) + " (a command digit and a two-digit hex parameter, like A0F, or ---)");
        }
        *cmd = static_cast<uint8_t>(c);
        *param = static_cast<uint8_t>(hi * 16 + lo);
        return true;
    }

    // For lines without a keyword, where each token is a column. Too many columns are reported at
    // the first surplus one, too few at the start of the line.
    bool expectColumns(const Line& line, size_t count, const char* what) {
        if (line.tokens.size() == count) {
            return true;
        }
        std::string message = std::string(what) + ", found " + counted(line.tokens.size(), "column");
        return fail(line, line.tokens.size() > count ? count : 0, std::move(message));
    }

    bool scriptLine(const Line& line) {
        image::InstrumentDesc& instrument = instruments_.back();
        if (!expectColumns(line, 4, "a script entry has 4 columns (note, waveform, command, command)")) {
            return false;
        }
        if (instrument.script.size() >= kMaxScriptEntries) {
            return fail(line, 0, "a script holds at most 255 entries");
        }
        image::ScriptLine entry;
        std::string_view note = line.tokens[0].text;
        // A lone "+" is not treated as a relative note; it falls through and is refused as an
        // unknown note.
        if (note.size() > 1 && note[0] == '+') {
            int offset = 0;
            // Relative notes are stored one higher, up to 63, and without the fixed flag. So "+0"
            // and "C-1" both store note 1, and only that flag tells them apart.
            if (!number(line, 0, "relative script note", 0, kMaxRelativeNote, &offset)) {
                return false;
            }
            entry.note = static_cast<uint8_t>(offset + 1);  // +0 is the row's own note
        } else if (!isEmptyField(note)) {
            int fixed = noteNumber(note);
            if (fixed == 0) {
                return fail(
                    line, 0,
                    "unknown note " + quoted(note) + " (a fixed note C-1..B-5, a relative note +0..+62, or ---)");
            }
            entry.note = static_cast<uint8_t>(fixed);
            entry.fixed = true;
        }
        static constexpr std::array<std::string_view, 4> kWaveforms = {"tri", "saw", "sqr", "noi"};
        std::string_view wave = line.tokens[1].text;
        if (!isEmptyField(wave)) {
            size_t i = 0;
            while (i < kWaveforms.size() && kWaveforms[i] != wave) {
                ++i;
            }
            if (i == kWaveforms.size()) {
                return fail(line, 1, "unknown waveform " + quoted(wave) + " (tri, saw, sqr, noi or ---)");
            }
            // Waveforms count from 1 in the order of the list, so "sqr" gives 3. An empty field
            // leaves the entry's initial value.
            entry.waveform = static_cast<uint8_t>(i + 1);
        }
        // Both columns are read before either is judged, so a malformed second command is reported
        // ahead of a refused parameter in the first.
        if (!command(line, 2, &entry.command, &entry.param) || !command(line, 3, &entry.command2, &entry.param2)) {
            return false;
        }
        for (size_t slot = 0; slot < 2; ++slot) {
            uint8_t cmd = slot == 0 ? entry.command : entry.command2;
            uint8_t param = slot == 0 ? entry.param : entry.param2;
            std::string fault = scriptCommandFault(cmd, param);
            if (!fault.empty()) {
                // The commands stand in token columns 2 and 3, hence slot + 2.
                return fail(line, slot + 2, fault);
            }
        }
        instrument.script.push_back(entry);
        return true;
    }

    bool openTrack(const Line& line) {
        TrackSource track;
        if (!blockName(line, "track", &track.name)) {
            return false;
        }
        auto known = trackNumbers_.find(track.name);
        if (known != trackNumbers_.end()) {
            return fail(line, 1,
                        "track " + quoted(track.name) + " is already defined on line " +
                            std::to_string(tracks_[static_cast<size_t>(known->second - 1)].line));
        }
        if (tracks_.size() >= kMaxNamedTracks) {
            return fail(line, 0, "too many tracks (at most 255)");
        }
        track.line = line.number;
        // The name was moved into the list along with the track, so from here on it must be read
        // from tracks_.back() and no longer from the local.
        tracks_.push_back(std::move(track));
        trackNumbers_[tracks_.back().name] = static_cast<int>(tracks_.size());
        block_ = Block::Track;
        blockLine_ = line.number;
        return true;
    }

    bool trackRow(const Line& line) {
        TrackSource& track = tracks_.back();
        if (!expectColumns(line, 4, "a row has 4 columns (note, instrument, command, command)")) {
            return false;
        }
        // This is the general limit only. The exact length comes from the "rows" setting, which
        // may stand below the track, so resolve() compares the count.
        if (track.rows.size() >= kMaxTrackLength) {
            return fail(line, 0, "track " + quoted(track.name) + " has more than 64 rows");
        }
        RowSource row;
        row.line = line.number;
        std::string_view note = line.tokens[0].text;
        if (!isEmptyField(note)) {
            int n = noteNumber(note);
            if (n == 0) {
                return fail(line, 0, "unknown note " + quoted(note) + " (C-1..B-5, sharps as C#4, or ---)");
            }
            row.row.note = static_cast<uint8_t>(n);
        }
        std::string_view instrument = line.tokens[1].text;
        if (!isEmptyField(instrument)) {
            // Stored as written; a name that is malformed or not defined shows up in resolve() as
            // an undefined instrument.
            row.instrument = {std::string(instrument), line.number, line.tokens[1].column};
        }
        if (!command(line, 2, &row.row.command, &row.row.param) ||
            !command(line, 3, &row.row.command2, &row.row.param2)) {
            return false;
        }
        row.commandColumn = {line.tokens[2].column, line.tokens[3].column};
        for (size_t slot = 0; slot < 2; ++slot) {
            uint8_t cmd = slot == 0 ? row.row.command : row.row.command2;
            uint8_t param = slot == 0 ? row.row.param : row.row.param2;
            std::string fault = rowCommandFault(cmd, param);
            if (!fault.empty()) {
                return fail(line, slot + 2, fault);
            }
        }
        track.rows.push_back(std::move(row));
        return true;
    }

    // Each line of the block is one position and each token on it one channel. The number of
    // columns is checked in resolve(), because "channels" may be given later.
    bool positionLine(const Line& line) {
        if (positions_.size() >= kMaxPositions) {
            return fail(line, 0, "too many positions (at most 1000)");
        }
        PositionSource position;
        position.line = line.number;
        for (size_t i = 0; i < line.tokens.size(); ++i) {
            const Token& token = line.tokens[i];
            PositionEntry entry;
            if (!isEmptyField(token.text)) {
                // Splits a token at its first sign: "bass-12" becomes the name "bass" and the
                // amount "-12". Without a sign the position is npos and the name is the whole
                // token. A token such as "-5" has an empty name and is refused, so the silent
                // track takes no transpose.
                size_t sign = token.text.find_first_of("+-");
                std::string_view name = token.text.substr(0, sign);
                if (!isName(name)) {
                    return fail(line, i,
                                "bad track " + quoted(token.text) +
                                    " (a track name, optionally with a transpose like +5 or -12, or --)");
                }
                if (sign != std::string_view::npos) {
                    std::string_view amount = token.text.substr(sign);
                    int value = 0;
                    // Starts behind the sign, since from_chars would not take a '+'. The sign is
                    // applied afterwards.
                    auto [end, ec] = std::from_chars(amount.data() + 1, amount.data() + amount.size(), value);
                    bool isNumber = ec == std::errc{} && end == amount.data() + amount.size() && amount.size() > 1;
                    // An overflowing amount is let through to the range check below, so it gets
                    // the range message and not the one for bad syntax.
                    if (!isNumber && ec != std::errc::result_out_of_range) {
                        return fail(line.number, token.column + static_cast<int>(sign),
                                    "bad transpose " + quoted(amount) + " (like +5 or -12)");
                    }
                    // Negating before the range check is what admits -128: 128 is read first and
                    // becomes -128, while +128 is refused.
                    if (amount[0] == '-') {
                        value = -value;
                    }
                    if (ec == std::errc::result_out_of_range || value < -128 || value > 127) {
                        return fail(line.number, token.column + static_cast<int>(sign),
                                    "transpose " + std::string(amount) + " is out of range (-128..+127)");
                    }
                    entry.transpose = static_cast<int8_t>(value);
                }
                entry.track = {std::string(name), line.number, token.column};
            }
            position.entries.push_back(entry);
            position.columns.push_back(token.column);
        }
        positions_.push_back(std::move(position));
        return true;
    }

    // Checks that need the whole source: names, counts and limits that settings given anywhere
    // decide. Then fills the module description.
    bool resolve(image::ModuleDesc* song) {
        // Comes first because the messages below compute positions_.size() - 1, which would wrap
        // around for an empty list.
        if (positions_.empty()) {
            int line = positionsSet_.line != 0 ? positionsSet_.line : 1;
            return fail(line, 1, "the song has no positions (a 'positions' block with one line per position)");
        }
        const size_t channelCount = header_.channels;
        for (const PositionSource& position : positions_) {
            if (position.entries.size() != channelCount) {
                // A position has at least one column, since blank lines never reach
                // positionLine(), so index 0 exists. With too many columns, index channelCount is
                // the first surplus one.
                size_t at = position.entries.size() > channelCount ? channelCount : 0;
                return fail(position.line, position.columns[at],
                            "a position has one column per channel (" + std::to_string(channelCount) + "), found " +
                                std::to_string(position.entries.size()));
            }
        }
        if (header_.restartPosition >= positions_.size()) {
            return fail(restartSet_.line, restartColumn_,
                        "restart position " + std::to_string(header_.restartPosition) +
                            " is beyond the last position (" + std::to_string(positions_.size() - 1) + ")");
        }
        for (const SubsongStart& subsong : subsongs_) {
            if (subsong.position >= static_cast<int>(positions_.size())) {
                return fail(subsong.line, subsong.column,
                            "subsong start " + std::to_string(subsong.position) + " is beyond the last position (" +
                                std::to_string(positions_.size() - 1) + ")");
            }
        }
        if (subsongs_.size() > 255) {
            // Index 255 is the 256th subsong, the first one too many.
            return fail(subsongs_[255].line, 1, "too many subsongs (at most 255)");
        }

        *song = header_;
        for (const SubsongStart& subsong : subsongs_) {
            song->subsongs.push_back(static_cast<uint16_t>(subsong.position));
        }

        // The extra element at the front makes a track's number its index as well; entry 0 gets no
        // rows.
        song->tracks.assign(tracks_.size() + 1, {});  // track 0 is the silent track
        for (size_t t = 0; t < tracks_.size(); ++t) {
            const TrackSource& track = tracks_[t];
            if (track.rows.size() != size_t{header_.trackLength}) {
                return fail(track.endLine, 1,
                            "track " + quoted(track.name) + " has " + counted(track.rows.size(), "row") +
                                "; every track has " + std::to_string(header_.trackLength));
            }
            for (const RowSource& source : track.rows) {
                // Works on a copy, so the parsed row keeps its unset instrument and the number
                // goes only into the result.
                image::Row row = source.row;
                if (!source.instrument.name.empty()) {
                    auto found = instrumentNumbers_.find(source.instrument.name);
                    if (found == instrumentNumbers_.end()) {
                        return fail(source.instrument.line, source.instrument.column,
                                    "undefined instrument " + quoted(source.instrument.name));
                    }
                    row.instrument = static_cast<uint8_t>(found->second);
                }
                if (!checkJumps(source)) {
                    return false;
                }
                // t counts from 0 and track numbers from 1, so t + 1 agrees with the numbers that
                // openTrack() handed out.
                song->tracks[t + 1].push_back(row);
            }
        }

        song->positions.clear();
        for (const PositionSource& position : positions_) {
            std::vector<image::PositionChannel> channels;
            for (const PositionEntry& entry : position.entries) {
                image::PositionChannel channel;
                channel.transpose = entry.transpose;
                // An empty name leaves the channel's track at its initial value, which stands for
                // the silent track.
                if (!entry.track.name.empty()) {
                    auto found = trackNumbers_.find(entry.track.name);
                    if (found == trackNumbers_.end()) {
                        return fail(entry.track.line, entry.track.column,
                                    "undefined track " + quoted(entry.track.name));
                    }
                    channel.track = static_cast<uint8_t>(found->second);
                }
                channels.push_back(channel);
            }
            song->positions.push_back(std::move(channels));
        }
        // Copied in order of definition, so instrument number n is element n - 1 here, unlike
        // tracks, where number and index agree.
        song->instruments = instruments_;
        return true;
    }

    // Jumps and breaks must land inside the song: a jump may name the position just past the
    // last (the end of the song), a break row must lie inside the track.
    bool checkJumps(const RowSource& source) {
        const image::Row& row = source.row;
        // Starts at 0 for each row, so a hundreds digit never carries over to a jump in a later
        // row.
        int hundreds = 0;
        std::array<std::pair<uint8_t, uint8_t>, 2> slots = {{{row.command, row.param}, {row.command2, row.param2}}};
        for (size_t slot = 0; slot < 2; ++slot) {
            auto [cmd, param] = slots[slot];
            const auto command = static_cast<RowCommand>(cmd);
            if (command == RowCommand::JumpHundreds) {
                // Takes effect only on a jump in the second slot, because the slots are read in
                // order. A hundreds digit of 2 followed by a jump with parameter 35 gives 2 * 100
                // + 35 = 235; the other way round the jump is checked as 35.
                hundreds = param & 0xF;
            } else if (command == RowCommand::PositionJump) {
                int target = hundreds * 100 + decimalParam(param);
                // Equality is allowed: with 40 positions, numbered 0 to 39, a jump to 40 passes
                // and one to 41 is refused.
                if (target > static_cast<int>(positions_.size())) {
                    return fail(source.line, source.commandColumn[slot],
                                "position jump to " + std::to_string(target) +
                                    " is beyond the end of the song (position " + std::to_string(positions_.size()) +
                                    ")");
                }
            } else if (command == RowCommand::PatternBreak && decimalParam(param) >= header_.trackLength) {
                return fail(source.line, source.commandColumn[slot],
                            "break to row " + std::to_string(decimalParam(param)) + " is beyond the track length (" +
                                counted(size_t{header_.trackLength}, "row") + ")");
            }
        }
        return true;
    }

    struct SubsongStart {
        int position;
        int line;
        int column;
    };

    // Written by fail() and otherwise left in its initial state.
    Error error_;
    Block block_ = Block::None;
    // The line that opened the current block, used only when the text ends with the block still
    // open.
    int blockLine_ = 0;

    Setting titleSet_, versionSet_, channelsSet_, speedSet_, restartSet_, separationSet_, gainSet_, rowsSet_,
        positionsSet_;
    image::ModuleDesc header_;  // the header settings, at the image writer's defaults until set
    int restartColumn_ = 0;
    std::vector<SubsongStart> subsongs_;

    // In order of definition; while an instrument or its script is open, the last element is the
    // one being filled.
    std::vector<image::InstrumentDesc> instruments_;
    // The defining line of each instrument, at the same index as in instruments_, for the message
    // about a duplicate name.
    std::vector<int> instrumentLines_;
    std::map<std::string, int, std::less<>> instrumentNumbers_;  // name -> 1..64
    std::map<std::string, Setting> instrumentSettings_;          // settings of the open instrument

    // The last element is the track being read while a track block is open. A track's number is
    // its index here plus 1.
    std::vector<TrackSource> tracks_;
    std::map<std::string, int, std::less<>> trackNumbers_;  // name -> 1..255

    std::vector<PositionSource> positions_;
};

}  // namespace

// Success is a default-constructed Error. On failure the song must not be used: faults found early
// leave it untouched, but resolve() can still fail on a track or a name after it has begun to fill
// it.
Error parseSong(std::string_view text, image::ModuleDesc* song) {
    Parser parser;
    if (!parser.run(text, song)) return parser.error();
    return {};
}

}  // namespace tickplay::songc
