#pragma once
// The command line of tickplay and tickplay-render, read the way POSIX and GNU tools read theirs:
// short options (-q, clustered as -qi, a value as -l5 or -l 5), long options (--loops 5 or
// --loops=5, or cut to a prefix only one option has: --lo 5), options and operands in any
// order, `--` ends the options (an operand after it may begin with `-`), and `-` alone is an
// operand. The same table gives --help its option lines, so what is parsed and what is
// described cannot drift apart. A user's configuration file gives long options in the same
// words (cli/config_file.h).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"

namespace tickplay::cli {

struct OptionDef {
    char shortName;         // the letter of -x, or 0 for a long form only
    const char* longName;   // the name of --name, without the dashes
    const char* valueName;  // what the value is called in --help ("N", "FILE"); null: no value
    const char* help;       // one line for --help
};

struct OptionValue {
    const OptionDef* def;  // the entry of the table that was given
    std::string name;      // how messages name it: "-l", or "--loops" in full (also when given as --lo);
                           // a configuration file's line is named before it ("FILE:3: --loops")
    std::string value;     // empty when the option takes none
};

struct CommandLine {
    std::vector<OptionValue> options;   // in the order given
    std::vector<std::string> operands;  // in the order given
};

// Splits argv[1..argc) by `table`. An error, one line saying what is wrong, for an unknown
// option, an ambiguous prefix of long options, a missing value or a value given to an option
// that takes none.
Error parseCommandLine(int argc, char** argv, std::span<const OptionDef> table, CommandLine* line);

// The option of `table` that the long name (without its dashes) names: the option of exactly
// that name, else the one option whose name begins with it. An error naming the candidates when
// several begin with it ("option '--s' is ambiguous; possibilities: '--subsong' '--solo'"), or when
// none does.
Error findLongOption(std::span<const OptionDef> table, std::string_view name, const OptionDef** found);

// The option lines of --help: "  -l, --loops N   text", the texts in one column.
std::string optionHelp(std::span<const OptionDef> table);

// A whole number in decimal digits only (no sign, no 0x, no spaces), from min to max. Otherwise
// the error "--loops: '1000001' is not a whole number from 1 to 1000000", and *value is kept.
Error parseDecimal(const OptionValue& option, uint64_t min, uint64_t max, uint64_t* value);

// A gain in whole decibels, signed or not ("-6", "+3", "0"), from min to max. Otherwise an error
// naming the option, the value and the range.
Error parseGain(const OptionValue& option, int min, int max, int* db);

// Seconds as decimal digits with an optional fraction ("5", "2.5"), from 0 to max (at most 15
// digits before the point, zeros in front not counted). Otherwise an error naming the option,
// the value and the range.
Error parseDecimalSeconds(const OptionValue& option, double max, double* seconds);

// A time in the song as frames at `rate` per second, rounded to the nearest frame: seconds with
// an optional fraction ("90", "90.5"), or minutes and two-digit seconds ("1:30", "1:30.250"),
// or hours, minutes and seconds ("1:02:03.5"), at most maxSeconds. Otherwise the error
// "--start: '1:75' is not a time (seconds as 90.5, or m:ss as 1:30.5)", and *frames is kept.
Error parseTime(const OptionValue& option, uint32_t rate, uint64_t maxSeconds, uint64_t* frames);

// A list of channel numbers from 1, comma-separated ("1,3"), each from 1 to maxChannel. Sets bit
// n - 1 of *channels for every channel n named. Otherwise an error saying why.
Error parseChannelList(const OptionValue& option, unsigned maxChannel, uint32_t* channels);

// "tickplay: MESSAGE" and "Try 'tickplay --help' for more information." on standard error, then
// the process ends with status 2 (a usage error): nothing has been created yet. Control
// characters of the message (a value given with a line break in it) are shown as escapes
// ("\n", "\x1b"), so the message stays one line and sends the terminal nothing but text.
[[noreturn]] void usageError(std::string_view program, std::string_view message);

// Writes `text` to standard output and ends the process: status 0, or 1 if it could not be
// written (a closed or full standard output).
[[noreturn]] void printAndExit(std::string_view text);

}  // namespace tickplay::cli
