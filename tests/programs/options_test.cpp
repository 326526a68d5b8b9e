// The one command-line parser of the programs: how arguments split into options and operands,
// and the values it accepts and refuses (both programs' tables run it end to end as well).

#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tickplay::cli {
namespace {

// Runs the parser inside the test process on hand-made arguments and compares its results and
// exact error texts. The splitting tests build an argv, call parseCommandLine and flatten the
// options and operands into strings; the value tests skip that step and hand an OptionValue
// straight to one parse function. All these functions report through `message`, where empty means
// accepted, and store their result through the last pointer. In the option tables a short letter
// of 0 means the option has only a long name, and a null value name makes it a flag.
constexpr OptionDef kTable[] = {
    {'q', "quiet", nullptr, "no status line"},
    {'l', "loops", "N", "times through"},
    {0, "mute", "LIST", "channels"},
};

struct SplitCase {
    const char* name;
    std::vector<std::string> args;
    std::string options;   // "name=value" of each option, space-separated
    std::string operands;  // space-separated
    std::string error;     // empty: accepted
};

// A flag shows as "-q=" because the test always writes the equals sign, here with an empty value.
// Names stay as typed, "-l" or "--loops". In "-ql5q" the q is a flag and l takes a value, so
// everything after l, "5q", is that value and the last q is no option.
const SplitCase kSplitCases[] = {
    {"Nothing", {}, "", "", ""},
    {"ShortThenValueApart", {"-l", "5", "a"}, "-l=5", "a", ""},
    {"ShortWithValueJoined", {"-l5"}, "-l=5", "", ""},
    {"ClusterEndingInAValue", {"-ql", "5"}, "-q= -l=5", "", ""},
    {"ClusterWithValueInside", {"-ql5q"}, "-q= -l=5q", "", ""},
    {"LongApartAndJoined", {"--loops", "2", "--loops=3"}, "--loops=2 --loops=3", "", ""},
    {"EmptyValueWithEquals", {"--mute="}, "--mute=", "", ""},
    {"ValueMayBeginWithADash", {"--loops", "-1"}, "--loops=-1", "", ""},
    {"OperandsAndOptionsMixed", {"a", "-q", "b"}, "-q=", "a b", ""},
    {"DashAloneIsAnOperand", {"-", "-q"}, "-q=", "-", ""},
    {"DashDashEndsTheOptions", {"-q", "--", "-l", "--quiet"}, "-q=", "-l --quiet", ""},
    {"SecondDashDashIsAnOperand", {"--", "--"}, "", "--", ""},
    {"UnknownShort", {"-x"}, "", "", "unknown option '-x'"},
    {"UnknownInACluster", {"-qx"}, "", "", "unknown option '-x'"},
    {"UnknownLong", {"--loopz", "2"}, "", "", "unknown option '--loopz'"},
    {"MissingValue", {"-q", "--loops"}, "", "", "option '--loops' needs a value (N)"},
    {"MissingShortValue", {"-l"}, "", "", "option '-l' needs a value (N)"},
    {"ValueForAFlag", {"--quiet=1"}, "", "", "option '--quiet' takes no value"},
};

class OptionSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(OptionSplit, SplitsAsPosixAndGnuToolsDo) {
    const SplitCase& c = GetParam();
    std::vector<char*> argv = {const_cast<char*>("program")};
    // A copy, because argv needs writable characters and the case is const. It must outlive the
    // parse and stay unchanged, since argv points into its strings.
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) argv.push_back(arg.data());
    CommandLine line;
    // argv[0] is the program name and appears in no result. The vector has no null pointer at its
    // end, so the count alone bounds it.
    const std::string error = parseCommandLine(static_cast<int>(argv.size()), argv.data(), kTable, &line).message;
    const bool ok = error.empty();
    EXPECT_EQ(ok, c.error.empty()) << error;
    EXPECT_EQ(error, c.error);
    // After a refusal only the message is checked, not what was collected before the error.
    if (!ok) return;
    std::string options, operands;
    for (const OptionValue& o : line.options) options += (options.empty() ? "" : " ") + o.name + "=" + o.value;
    for (const std::string& o : line.operands) operands += (operands.empty() ? "" : " ") + o;
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(operands, c.operands);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OptionSplit, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& each) { return each.param.name; });

// An OptionValue as the splitter would make it for "--loops", whose name then opens the error
// messages.
OptionValue given(const std::string& value) { return {&kTable[1], "--loops", value}; }

TEST(OptionValues, DecimalNumbersOnlyWithinTheirRange) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Both ends of the range are accepted: 0 and 1000000 pass, 1000001 does not. Leading zeros are
    // allowed and do not mean octal; signs, spaces, hex and exponents are refused.
    const Case cases[] = {
        {"0", true, 0},
        {"007", true, 7},
        {"1000000", true, 1000000},
        {"1000001", false, 0},
        {"", false, 0},
        {"+1", false, 0},
        {"-1", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"99999999999999999999999999", false, 0},  // past 64 bits: refused, never wrapped
    };
    for (const Case& c : cases) {
        // A marker that no case yields, so a refused text that still wrote a result is noticed.
        uint64_t value = 12345;
        const std::string error = parseDecimal(given(c.text), 0, 1000000, &value).message;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(error, std::string("--loops: '") + c.text + "' is not a whole number from 0 to 1000000");
            EXPECT_EQ(value, 12345u) << "a refused value was stored";
        }
    }
    // The lower bound on its own: 0 is a well-formed number but lies below 1.
    uint64_t value = 0;
    EXPECT_EQ(parseDecimal(given("0"), 1, 5, &value).message, "--loops: '0' is not a whole number from 1 to 5");
}

TEST(OptionValues, SecondsAreDecimalWithAnOptionalFraction) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    };
    // The limit of 10 is inclusive, so "10" passes and "10.5" does not. A point needs digits on
    // both sides, which rules out "5." and ".5", and the words "inf" and "nan" that strtod would
    // take are refused.
    const Case cases[] = {{"5", true, 5},     {"2.5", true, 2.5}, {"0.25", true, 0.25}, {"10", true, 10},
                          {"10.5", false, 0}, {"5.", false, 0},   {".5", false, 0},     {"0x10", false, 0},
                          {"1e1", false, 0},  {"inf", false, 0},  {"nan", false, 0},    {"-1", false, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        double seconds = -1;
        const std::string error = parseDecimalSeconds(given(c.text), 10, &seconds).message;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        } else {
            EXPECT_EQ(error, std::string("--loops: '") + c.text + "' is not a number of seconds from 0 to 10");
        }
    }
    // At most 15 digits before the point, zeros in front not counted.
    double seconds = -1;
    EXPECT_EQ(parseDecimalSeconds(given("000000000000000001"), 1e7, &seconds).message, "");
    EXPECT_DOUBLE_EQ(seconds, 1);
    // A whole part made of zeros alone counts as no digits, however long it is.
    EXPECT_EQ(parseDecimalSeconds(given("00000000000000000000.5"), 1e7, &seconds).message, "");
    EXPECT_DOUBLE_EQ(seconds, 0.5);
    // The limit of 1e16 is above both this value and the next, so only the count of digits can
    // refuse the second one.
    EXPECT_EQ(parseDecimalSeconds(given("999999999999999"), 1e16, &seconds).message, "") << "15 digits";
    EXPECT_NE(parseDecimalSeconds(given("1000000000000000"), 1e16, &seconds).message, "") << "16 digits";
}

// Times in seconds or m:ss, each with a fraction, as frames at 44100 Hz rounded to the nearest.
TEST(OptionValues, TimesAreSecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t frames;
    };
    // The first field may be large, but each field after a colon needs exactly two digits below
    // 60: "75:00" passes, while "1:5", "1:050", "1:75" and "1:60:00" fail. "1:02:03.5" is 3600 +
    // 120 + 3 = 3723 seconds, plus half a second, which is 22050 frames. "27:46:41" is 97200 +
    // 2760 + 41 = 100001 seconds, one past the limit.
    const Case cases[] = {
        {"0", true, 0},
        {"90", true, 90 * 44100},
        {"90.5", true, 90 * 44100 + 22050},
        {"1:30", true, 90 * 44100},
        {"1:30.250", true, 90 * 44100 + 11025},
        {"0:00.00001", true, 0},        // 0.441 frames
        {"0.0000114", true, 1},         // 0.503 frames
        {"75:00", true, 4500 * 44100},  // minutes beyond an hour
        {"1:02:03.5", true, 3723 * 44100 + 22050},
        {"3600", true, 3600 * 44100},
        {"100000.1", false, 0},  // past the largest time
        {"27:46:41", false, 0},  // 100001 seconds
        {"1:75", false, 0},
        {"1:5", false, 0},
        {"1:050", false, 0},
        {"1:60:00", false, 0},
        {"1:2:3:4", false, 0},
        {":30", false, 0},
        {"1:", false, 0},
        {"5.", false, 0},
        {".5", false, 0},
        {"1.2.3", false, 0},
        {"-1", false, 0},
        {"1e2", false, 0},
        {"0.1234567891", false, 0},  // more than nine decimals
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t frames = 12345;
        // The definition passed is the one for "mute" while the name says "--start"; the message
        // expected below shows that the text comes from the name.
        const std::string error = parseTime({&kTable[2], "--start", c.text}, 44100, 100000, &frames).message;
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << c.text;
        } else {
            EXPECT_EQ(error, std::string("--start: '") + c.text +
                                 "' is not a time from 0 to 100000 seconds (seconds as 90.5, or m:ss as 1:30.5)");
            EXPECT_EQ(frames, 12345u) << "a refused value was stored";
        }
    }
}

TEST(OptionValues, ChannelListsNameChannelsFromOne) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t channels;
    };
    // Channel n sets bit n - 1: "1,3" gives 0x1 + 0x4 = 0x5, and "16" gives 0x8000. Naming a
    // channel twice is no error and sets the same bit.
    const Case cases[] = {{"1", true, 0x1},
                          {"1,3", true, 0x5},
                          {"16", true, 0x8000},
                          {"2,2", true, 0x2},
                          {"0", false, 0},
                          {"17", false, 0},
                          {"1,", false, 0},
                          {",1", false, 0},
                          {"1,,3", false, 0},
                          {"", false, 0},
                          {"a", false, 0},
                          {"1-3", false, 0},
                          // Zeros in front of a number change nothing.
                          {"0001", true, 0x1},
                          {"1,00016", true, 0x8001},
                          {"00017", false, 0},
                          {"000", false, 0}};
    for (const Case& c : cases) {
        uint32_t channels = 0;
        EXPECT_EQ(parseChannelList({&kTable[2], "--mute", c.text}, 16, &channels).message.empty(), c.ok) << c.text;
        // Checked for refused lists too. "1,,3" begins with a valid channel, yet the mask must
        // stay 0: a list is taken whole or not at all.
        EXPECT_EQ(channels, c.channels) << c.text;
    }
    // Lists given twice add up.
    uint32_t channels = 0;
    // The bits are added to what the mask already holds, so a caller must set it to zero before
    // the first list. Channel 1 is 0x1 and channel 4 is 0x8, together 0x9.
    ASSERT_EQ(parseChannelList({&kTable[2], "--mute", "1"}, 16, &channels).message, "");
    ASSERT_EQ(parseChannelList({&kTable[2], "--mute", "4"}, 16, &channels).message, "");
    EXPECT_EQ(channels, 0x9u);
}

// Long options cut to a prefix, as GNU tools take them: one option of that prefix is it, an exact
// name wins over longer ones, several are ambiguous and named.
TEST(OptionPrefixes, UniquePrefixesNameTheirOptionAndAmbiguousOnesAreRefused) {
    // The names overlap on purpose: three begin with "s" and part at the second letter, and "mute"
    // is itself the beginning of "muted".
    constexpr OptionDef kPrefixTable[] = {
        {'s', "subsong", "K", ""},  {0, "solo", "LIST", ""}, {0, "shuffle", nullptr, ""},
        {0, "repeat", nullptr, ""}, {0, "mute", "LIST", ""}, {0, "muted", nullptr, ""},
    };
    struct Case {
        std::vector<std::string> args;
        std::string options;  // "name=value" as the programs see them: the full name
        std::string error;
    };
    // "--so" fits only "solo", while "--s" fits three names, listed in table order. "--shuf=1" is
    // first resolved and then refused, so its message gives the full name "--shuffle".
    // "--subsongs" is longer than the option it resembles and so is no prefix of it.
    const Case cases[] = {
        {{"--sub", "1"}, "--subsong=1", ""},
        {{"--sub=2"}, "--subsong=2", ""},
        {{"--so", "3"}, "--solo=3", ""},
        {{"--sh", "--re"}, "--shuffle= --repeat=", ""},
        {{"--mute", "1"}, "--mute=1", ""},  // exact, although --muted begins with it
        {{"--mut", "1"}, "", "option '--mut' is ambiguous; possibilities: '--mute' '--muted'"},
        {{"--s", "1"}, "", "option '--s' is ambiguous; possibilities: '--subsong' '--solo' '--shuffle'"},
        {{"--shuf=1"}, "", "option '--shuffle' takes no value"},
        {{"--subsongs", "1"}, "", "unknown option '--subsongs'"},
        {{"--", "--sub"}, "", ""},  // after --, an operand
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("program")};
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) argv.push_back(arg.data());
        CommandLine line;
        const std::string error =
            parseCommandLine(static_cast<int>(argv.size()), argv.data(), kPrefixTable, &line).message;
        EXPECT_EQ(error, c.error) << c.args[0];
        std::string options;
        for (const OptionValue& o : line.options) options += (options.empty() ? "" : " ") + o.name + "=" + o.value;
        // The last case ends with no options at all: "--sub" after "--" is an operand, and
        // resolving it as a prefix would ask for a value and fail.
        if (error.empty()) {
            EXPECT_EQ(options, c.options) << c.args[0];
        }
    }
}

TEST(OptionHelp, OneLinePerOptionWithTheTextsInOneColumn) {
    // An option without a short letter is indented by six spaces, the width of "  -q, ", so the
    // long names line up. The texts start after 24 characters: for "--loops N" that is 6 + 9 and
    // nine spaces of padding.
    EXPECT_EQ(optionHelp(kTable),
              "  -q, --quiet           no status line\n"
              "  -l, --loops N         times through\n"
              "      --mute LIST       channels\n");
}

}  // namespace
}  // namespace tickplay::cli
