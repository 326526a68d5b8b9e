/*
 * Turns argv into options and operands by a table, then turns the text of option values into
 * numbers, frame counts and channel masks. parseCommandLine walks the arguments and hands
 * option-like ones to takeLong or takeShort, which look up the entry, take a value where the entry
 * names one, and append to the CommandLine. Its options keep pointers into the table, so the table
 * must outlive them. The value parsers run afterwards on a single OptionValue and write their
 * result only on success, so a caller's default survives an error. Failures come back as an Error
 * whose text quotes the input; usageError and printAndExit end the process.
 */
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/safe_text.h"

namespace tickplay::cli {
namespace {

constexpr int kExitUsage = 2;
constexpr size_t kHelpColumn = 24;  // where the option texts of --help begin

const OptionDef* findShort(std::span<const OptionDef> table, char letter) {
    // The first entry with the letter wins. Entries with letter 0 are passed over, as they have a
    // long form only.
    for (const OptionDef& def : table)
        if (def.shortName != 0 && def.shortName == letter) return &def;
    return nullptr;
}

}  // namespace

// One pass serves both rules: prefix matches are counted and listed along the way, but an exact
// name returns at once, even when earlier entries had already matched as prefixes. The count can
// therefore be judged only after the loop.
Error findLongOption(std::span<const OptionDef> table, std::string_view name, const OptionDef** found) {
    const std::string written = "--" + std::string(name);
    const OptionDef* match = nullptr;
    std::string candidates;
    int matches = 0;
    for (const OptionDef& def : table) {
        if (def.longName == nullptr) continue;
        const std::string_view full = def.longName;
        if (full == name) {
            *found = &def;
            return {};
        }
        // An empty name, as in "--=5", is a prefix of every option. Without this test it would
        // select the option of a one-entry table; with it the name is unknown.
        if (!name.empty() && full.substr(0, name.size()) == name) {
            match = &def;
            ++matches;
            candidates += std::string(candidates.empty() ? "" : " ") + "'--" + def.longName + "'";
        }
    }
    if (matches == 0) return Error{"unknown option '" + written + "'"};
    if (matches > 1) return Error{"option '" + written + "' is ambiguous; possibilities: " + candidates};
    *found = match;
    return {};
}

namespace {

// "--name[=value]": the value from after '=' or from the next argument. The name may be cut to
// any prefix that only one option has (--sub for --subsong), as GNU tools take it.
Error takeLong(int argc, char** argv, int* i, std::span<const OptionDef> table, CommandLine* line) {
    std::string_view arg = argv[*i] + 2;
    // Only the first '=' splits, so a value may itself contain '='. Without one, eq is npos and
    // the substr below takes the whole argument as the name.
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const OptionDef* def = nullptr;
    if (Error error = findLongOption(table, name, &def)) return error;
    // Messages name the option in full, however short it was written.
    const std::string written = std::string("--") + def->longName;
    OptionValue option{def, written, {}};
    if (def->valueName == nullptr) {
        if (eq != std::string_view::npos) {
            return Error{"option '" + written + "' takes no value"};
        }
    } else if (eq != std::string_view::npos) {
        // "--name=" gives an empty value here and does not reach for the next argument.
        option.value = std::string(arg.substr(eq + 1));
    } else if (*i + 1 < argc) {
        // Moving the caller's index on keeps parseCommandLine from reading the value again as an
        // argument. The next argument is taken whatever it looks like, so a gain of "-6" or even
        // "--" can be a value.
        option.value = argv[++*i];
    } else {
        return Error{"option '" + written + "' needs a value (" + def->valueName + ")"};
    }
    line->options.push_back(std::move(option));
    return {};
}

// "-abc": a cluster of letters; the first that takes a value takes the rest of the cluster, or
// the next argument when the cluster ends with it.
Error takeShort(int argc, char** argv, int* i, std::span<const OptionDef> table, CommandLine* line) {
    const char* cluster = argv[*i] + 1;
    for (const char* p = cluster; *p != '\0'; ++p) {
        const OptionDef* def = findShort(table, *p);
        const std::string written = std::string("-") + *p;
        if (def == nullptr) {
            return Error{"unknown option '" + written + "'"};
        }
        OptionValue option{def, written, {}};
        if (def->valueName != nullptr) {
            // Whatever follows the letter is the value, unaltered: "-l5" gives "5" and "-l=5"
            // gives "=5". Letters after it are not looked up as options.
            if (p[1] != '\0') {
                option.value = p + 1;
            } else if (*i + 1 < argc) {
                option.value = argv[++*i];
            } else {
                return Error{"option '" + written + "' needs a value (" + def->valueName + ")"};
            }
            line->options.push_back(std::move(option));
            return {};
        }
        // A letter without a value is stored at once and the cluster goes on, so "-qi" adds two
        // options in that order.
        line->options.push_back(std::move(option));
    }
    return {};
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Digits without their leading zeros ("0007" counts as "7"; "000" as "0"), so that zeros in
// front never count against a limit on the digits.
std::string_view significantDigits(std::string_view digits) {
    // When all the digits are zeros the last one is kept, so "000" yields "0"; an empty text stays
    // empty.
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? digits.substr(digits.empty() ? 0 : digits.size() - 1)
                                           : digits.substr(first);
}

}  // namespace

Error parseCommandLine(int argc, char** argv, std::span<const OptionDef> table, CommandLine* line) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The size test makes operands of "-" and of an empty argument, and guards the reading of
        // arg[1] below. Once optionsDone is set, a second "--" is an operand too.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            line->operands.emplace_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg[1] == '-') {
            if (Error error = takeLong(argc, argv, &i, table, line)) return error;
        } else if (Error error = takeShort(argc, argv, &i, table, line)) {
            return error;
        }
    }
    return {};
}

std::string optionHelp(std::span<const OptionDef> table) {
    std::string text;
    for (const OptionDef& def : table) {
        std::string left = "  ";
        left += def.shortName != 0 ? std::string("-") + def.shortName + ", " : std::string("    ");
        left += "--";
        left += def.longName;
        if (def.valueName != nullptr) {
            left += ' ';
            left += def.valueName;
        }
        // Pads to the column, or puts two spaces after a left part too long for it. "  -l, --loops
        // N" is 15 characters and gets 9 spaces; one of 23 gets 2, and its text starts one place
        // late.
        left += left.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : std::string("  ");
        text += left + def.help + "\n";
    }
    return text;
}

Error parseDecimal(const OptionValue& option, uint64_t min, uint64_t max, uint64_t* value) {
    uint64_t v = 0;
    bool ok = allDigits(option.value);
    for (size_t k = 0; ok && k < option.value.size(); ++k) {
        v = v * 10 + static_cast<uint64_t>(option.value[k] - '0');
        // Before each multiplication v is at most max, so the arithmetic stays in range for a max
        // up to about 1.8e18.
        if (v > max) ok = false;  // also stops before the arithmetic could wrap
    }
    if (ok && v < min) ok = false;
    if (!ok) {
        return Error{option.name + ": '" + option.value + "' is not a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max)};
    }
    *value = v;
    return {};
}

Error parseGain(const OptionValue& option, int min, int max, int* db) {
    std::string_view text = option.value;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    int value = 0;
    // At most three digits keep the value within 999, so the int cannot overflow. Leading zeros
    // count here: "006" passes, "0006" does not. Only one sign was removed, so "+-3" fails on the
    // '-'.
    bool ok = !text.empty() && text.size() <= 3;
    for (char c : text) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (!ok || value < min || value > max)
        return Error{option.name + ": '" + option.value + "' is not a whole number of dB from " + std::to_string(min) +
                     " to +" + std::to_string(max)};
    *db = value;
    return {};
}

Error parseDecimalSeconds(const OptionValue& option, double max, double* seconds) {
    const std::string& text = option.value;
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    // Everything after the first point is the fraction, so "1.2.3" fails on its second point. "5."
    // and ".5" fail as well, since allDigits refuses an empty part.
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    bool ok =
        allDigits(whole) && (dot == std::string::npos || allDigits(fraction)) && significantDigits(whole).size() <= 15;
    double v = 0;
    // Fifteen significant digits are whole numbers a double holds exactly, so only the fraction
    // can bring in rounding: "2.5" is 2 + 5 * 0.1.
    if (ok) {
        for (char c : whole) v = v * 10 + (c - '0');
        double scale = 0.1;
        for (char c : fraction) {
            v += (c - '0') * scale;
            scale /= 10;
        }
        ok = v <= max;
    }
    if (!ok) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.0f", max);
        return Error{option.name + ": '" + text + "' is not a number of seconds from 0 to " + limit};
    }
    *seconds = v;
    return {};
}

namespace {

// Decimal digits as a number; false for an empty text or one longer than `digits`.
bool readDigits(std::string_view text, size_t digits, uint64_t* value) {
    // The length limit is what keeps the sum below from wrapping; callers pass 12 at most.
    if (text.empty() || text.size() > digits || !allDigits(text)) return false;
    uint64_t v = 0;
    for (char c : text) v = v * 10 + static_cast<uint64_t>(c - '0');
    *value = v;
    return true;
}

constexpr size_t kMaxTimeDigits = 12;     // whole seconds, minutes or hours
constexpr size_t kMaxFractionDigits = 9;  // down to nanoseconds
constexpr uint64_t kSecondsPerMinute = 60;

}  // namespace

Error parseTime(const OptionValue& option, uint32_t rate, uint64_t maxSeconds, uint64_t* frames) {
    const std::string_view text = option.value;
    const Error bad{option.name + ": '" + option.value + "' is not a time from 0 to " + std::to_string(maxSeconds) +
                    " seconds (seconds as 90.5, or m:ss as 1:30.5)"};
    // Split off the fraction, then the colon-separated fields: [[h:]m:]s.
    const size_t dot = text.find('.');
    const std::string_view clock = text.substr(0, dot);
    uint64_t fraction = 0;
    uint64_t fractionScale = 1;
    // The fraction is kept as an integer over a power of ten, so no floating point is involved:
    // ".25" becomes 25 over 100.
    if (dot != std::string_view::npos) {
        const std::string_view digits = text.substr(dot + 1);
        if (!readDigits(digits, kMaxFractionDigits, &fraction)) return bad;
        for (size_t i = 0; i < digits.size(); ++i) fractionScale *= 10;
    }
    std::vector<std::string_view> fields;
    // Empty fields are kept, so "1::30" and ":30" reach readDigits with an empty text and are
    // refused.
    for (size_t start = 0;;) {
        const size_t colon = clock.find(':', start);
        fields.push_back(clock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() > 3) return bad;
    uint64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        // After the first field, minutes and seconds are two digits each, below 60.
        uint64_t v = 0;
        // The first field may go beyond 59: "90:00" is 5400 seconds.
        const bool first = i == 0;
        if (!readDigits(fields[i], first ? kMaxTimeDigits : 2, &v)) return bad;
        if (!first && (fields[i].size() != 2 || v >= kSecondsPerMinute)) return bad;
        // Each further field shifts the total by 60: "1:02:03" goes 1, 62, 3723.
        seconds = seconds * kSecondsPerMinute + v;
    }
    // A fraction past the limit counts as too long. The check comes before seconds is multiplied
    // by rate, so maxSeconds bounds that product. Adding half of fractionScale rounds to the
    // nearest frame: "90.5" at 44100 is 3969000 + (220500 + 5) / 10 = 3991050.
    if (seconds > maxSeconds || (seconds == maxSeconds && fraction != 0)) return bad;
    *frames = seconds * rate + (fraction * rate + fractionScale / 2) / fractionScale;
    return {};
}

// The bits gather in a local set, so a bad item late in the list leaves *channels as it was. On
// success they are added to those already there, letting a repeated option accumulate.
Error parseChannelList(const OptionValue& option, unsigned maxChannel, uint32_t* channels) {
    uint32_t set = 0;
    const std::string& text = option.value;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t n = 0;
        bool ok = allDigits(item) && significantDigits(item).size() <= 3;
        // This runs for a refused item too; n may then be meaningless, but ok is tested first.
        for (char c : item) n = n * 10 + static_cast<uint64_t>(c - '0');
        if (!ok || n < 1 || n > maxChannel) {
            return Error{option.name + ": '" + text + "' is not a list of channel numbers from 1 to " +
                         std::to_string(maxChannel) + " (such as 1,3)"};
        }
        // maxChannel must not exceed 32, the width of the mask. "1,3" sets bits 0 and 2, which is
        // 5; a repeated number changes nothing.
        set |= uint32_t{1} << (n - 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *channels |= set;
    return {};
}

void usageError(std::string_view program, std::string_view message) {
    // The message may quote what the user typed, or a line of a file: shown safely, on one line.
    const std::string text = std::string(program) + ": " + escapedText(message) + "\nTry '" + std::string(program) +
                             " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    std::exit(kExitUsage);
}

void printAndExit(std::string_view text) {
    // fwrite may only fill the buffer, so a full disk can show up first at the flush. Flushing
    // here, before exit does it, lets that failure reach the exit status.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    std::exit(written && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace tickplay::cli
