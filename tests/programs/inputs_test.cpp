// The pieces of cli/ that read what the user names: the classification of the inputs (modules,
// folders, playlists, pipes, and the last operand that may be the WAV path), the natural order of
// a folder's names, text from files made safe to show, and the configuration file. The programs
// run them end to end in player_cli_test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/config_file.h"
#include "cli/inputs.h"
#include "cli/safe_text.h"
#include "support/temp_dir.h"

namespace tickplay::cli {
namespace {

namespace fs = std::filesystem;

const std::string kModule = std::string("HVL\0", 4) + "not loaded here: only the first bytes are looked at";
const std::string kWav = std::string("RIFF\x24\0\0\0WAVE", 12) + "fmt ";

// ---- Safe text ----

TEST(SafeText, ControlsAndBrokenUtf8BecomeQuestionMarksAndTextStays) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain title 1.0", "plain title 1.0"},
        {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
         "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5"},
        {"\x1B[31mred\x1B[0m", "?[31mred?[0m"},  // ESC: colours
        {"\x1B]0;title\x07", "?]0;title?"},      // a window title, BEL
        {"a\x08\x7F"
         "b",
         "a??b"},  // backspace, DEL
        {"\x9B"
         "2J",
         "?2J"},  // a lone C1 byte (CSI), not UTF-8
        {"\xC2\x9B"
         "2J \xC2\x85",
         "?2J ?"},                     // C1 controls written as UTF-8
        {"bell\xC3", "bell?"},         // a sequence cut short
        {"\xC3(", "?("},               // a lead byte without its continuation
        {"\xC0\xAF", "??"},            // an overlong '/'
        {"\xED\xA0\x80", "???"},       // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xFF\xFE", "??"},
        {"abc\xE2\x80\xAE"
         "cba",
         "abc?cba"},  // right-to-left override
        {"tab\there\nline", "tab?here?line"},
        {std::string("nul\0in", 6), "nul?in"},
    };
    for (const Case& c : cases) EXPECT_EQ(safeText(c.text), c.shown) << c.text;
    EXPECT_EQ(safeLines("one\x1B[2J\ntwo\n"), "one?[2J\ntwo\n");
}

// ---- Natural order ----

TEST(NaturalOrder, NumbersByValueLettersWithoutCase) {
    const char* sorted[] = {"01 intro",
                            "1 intro",
                            "2",
                            "10",
                            "a",
                            "B",
                            "track2",
                            "Track3",
                            "track10",
                            "track10b",
                            "track11",
                            "x99999999999999999999",
                            "x100000000000000000000",
                            "z"};
    for (size_t i = 0; i < std::size(sorted); ++i) {
        for (size_t j = 0; j < std::size(sorted); ++j)
            EXPECT_EQ(naturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " and " << sorted[j];
    }
}

// ---- Classifying the inputs ----

void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// Adds `item` to a list of words, after `separator` unless it is the first.
void addTo(std::string* list, const char* separator, const std::string& item) {
    if (!list->empty()) list->append(separator);
    list->append(item);
}

// The inputs of `operands`, classified in `dir`, as "track track | note note | output".
struct Classified {
    std::string error;
    std::string tracks;
    std::string notes;
    std::string output;
    bool stopped = false;
};

Classified classify(const test::TempDir& dir, std::vector<std::string> operands, bool lastMayBeOutput = true,
                    const std::atomic<bool>* stop = nullptr) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Inputs inputs;
    InputRules rules;
    rules.lastMayBeOutput = lastMayBeOutput;
    rules.stop = stop;
    Classified c;
    c.error = classifyInputs(operands, rules, &inputs).message;
    fs::current_path(before);
    for (const InputTrack& track : inputs.tracks)
        addTo(&c.tracks, " ", track.shown + (track.image.empty() ? "" : "(read)"));
    for (const InputNote& note : inputs.notes)
        addTo(&c.notes, " | ", std::string(note.refused ? "refused " : "warning ") + note.text);
    c.output = inputs.outputGiven ? inputs.output : "-none-";
    c.stopped = inputs.stopped;
    return c;
}

// A collection: modules in nested folders (named so that only natural order sorts them), files
// that are no module beside them, an empty folder, and a link back up that must not loop.
void collection(const test::TempDir& dir) {
    put(dir.file("mods/track10.hvl"), kModule);
    put(dir.file("mods/track2.hvl"), kModule);
    put(dir.file("mods/Track3.bin"), kModule);  // by content, not by name
    put(dir.file("mods/notes.txt"), "my notes");
    put(dir.file("mods/cover.hvl"), "not one");  // named like a module: left out quietly all the same
    put(dir.file("mods/sub/a.hvl"), kModule);
    put(dir.file("mods/sub/deeper/b.hvl"), kModule);
    fs::create_directories(dir.file("mods/empty"));
    fs::create_directory_symlink("..", dir.file("mods/sub/up"));
    mkfifo(dir.file("mods/fifo.hvl").c_str(), 0600);  // never opened: it would hold the search
}

TEST(ClassifyInputs, FolderIsSearchedByContentInNaturalOrderOnce) {
    test::TempDir dir;
    collection(dir);
    const Classified c = classify(dir, {"mods"});
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.tracks, "mods/sub/a.hvl mods/sub/deeper/b.hvl mods/track2.hvl mods/Track3.bin mods/track10.hvl");
    EXPECT_EQ(c.notes, "");
    EXPECT_EQ(c.output, "-none-");
    // Written with a slash at its end, the paths do not double it; the link up leads to the
    // folder above, searched once, without sub again.
    EXPECT_EQ(classify(dir, {"mods/sub/"}).tracks,
              "mods/sub/a.hvl mods/sub/deeper/b.hvl mods/sub/up/track2.hvl mods/sub/up/Track3.bin "
              "mods/sub/up/track10.hvl");
    EXPECT_EQ(classify(dir, {"mods/empty"}).notes, "warning mods/empty: no module in this folder");
}

TEST(ClassifyInputs, PlaylistEntriesAreRelativeToThePlaylistAndRefusedOnesNamed) {
    test::TempDir dir;
    collection(dir);
    put(dir.file("lists/inner.m3u8"), "\xEF\xBB\xBF../mods/track2.hvl\r\n");
    put(dir.file("lists/all.m3u"),
        "#EXTM3U\n"
        "# a comment\n"
        "../mods/track10.hvl\n"
        "\n"
        "  ../mods/sub/a.hvl  \n"
        "gone.hvl\n"
        "../mods/notes.txt\n"
        "http://example.org/x.hvl\n"
        "inner.m3u8\n"
        "../mods/sub/deeper\n" +
            dir.file("mods/track2.hvl") + "\n");
    const Classified c = classify(dir, {"lists/all.m3u"});
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.tracks,
              "lists/../mods/track10.hvl lists/../mods/sub/a.hvl lists/../mods/track2.hvl "
              "lists/../mods/sub/deeper/b.hvl " +
                  dir.file("mods/track2.hvl"));
    EXPECT_EQ(c.notes,
              "refused lists/all.m3u:6: lists/gone.hvl: no such module | "
              "refused lists/all.m3u:7: lists/../mods/notes.txt: not a module image (it does not begin with \"HVL\") | "
              "refused lists/all.m3u:8: http://example.org/x.hvl: not a file (an address; only files are played)");
    // A playlist in the working directory names its entries as they are written.
    put(dir.file("here.m3u"), "mods/track2.hvl\n");
    EXPECT_EQ(classify(dir, {"here.m3u"}).tracks, "mods/track2.hvl");
    // Playlists that name each other end, with a reason, instead of turning for ever.
    put(dir.file("loop.m3u"), "loop.m3u\n");
    EXPECT_NE(classify(dir, {"loop.m3u"}).notes.find("too deeply"), std::string::npos);
}

// Which operand is the WAV path: only the last, and only one that a capture may write to.
TEST(ClassifyInputs, OnlyTheLastOperandMayBeTheOutput) {
    test::TempDir dir;
    put(dir.file("tune.hvl"), kModule);
    put(dir.file("old.wav"), kWav);
    put(dir.file("empty"), "");
    put(dir.file("notes.txt"), "my notes");
    put(dir.file("empty.hvl"), "");
    fs::create_directories(dir.file("mods"));
    put(dir.file("mods/a.hvl"), kModule);
    struct Case {
        std::vector<std::string> operands;
        std::string tracks;
        std::string output;
        std::string error;
    };
    const Case cases[] = {
        {{"tune.hvl"}, "tune.hvl", "-none-", ""},
        {{"out.wav"}, "", "out.wav", ""},
        {{"tune.hvl", "out.wav"}, "tune.hvl", "out.wav", ""},
        {{"tune.hvl", "tune.hvl"}, "tune.hvl tune.hvl", "-none-", ""},
        {{"tune.hvl", "old.wav"}, "tune.hvl", "old.wav", ""},
        {{"tune.hvl", "empty"}, "tune.hvl", "empty", ""},
        {{"mods"}, "mods/a.hvl", "-none-", ""},
        {{"tune.hvl", "/dev/null"}, "tune.hvl", "/dev/null", ""},
        {{"tune.hvl", ""}, "tune.hvl", "", ""},  // refused by the capture, which says why
        {{"typo.hvl"}, "", "", "typo.hvl: no such module"},
        {{"TYPO.HVL"}, "", "", "TYPO.HVL: no such module"},
        {{"out.wav", "tune.hvl"}, "", "", "out.wav: no such module"},
        {{"empty.hvl"}, "", "", "empty.hvl: not a module image (an empty file)"},
        {{"notes.txt"},
         "",
         "",
         "notes.txt: not a module image (it does not begin with \"HVL\"), nor a WAV file that a capture may replace"},
        {{"notes.txt", "out.wav"}, "", "", "notes.txt: not a module image (it does not begin with \"HVL\")"},
        {{"old.wav", "out.wav"}, "", "", "old.wav: not a module image (it does not begin with \"HVL\")"},
        {{"", "out.wav"}, "", "", "an operand is empty: a module, folder or playlist was meant"},
    };
    for (const Case& c : cases) {
        const Classified got = classify(dir, c.operands);
        std::string what;
        for (const std::string& operand : c.operands) addTo(&what, " ", operand);
        EXPECT_EQ(got.error, c.error) << what;
        if (!c.error.empty()) continue;
        EXPECT_EQ(got.tracks, c.tracks) << what;
        EXPECT_EQ(got.output, c.output) << what;
    }
    // Without the output rule (tickplay -w, tickplay-render's inputs) every operand is an input.
    EXPECT_EQ(classify(dir, {"tune.hvl", "out.wav"}, false).error, "out.wav: no such module");
}

// A FIFO is read once, whole, when someone writes to it; as the last operand, one nobody
// writes to is the output (a reader waits on it), and is left unread.
TEST(ClassifyInputs, FifoIsReadWhenWrittenAndIsTheOutputWhenNot) {
    test::TempDir dir;
    put(dir.file("tune.hvl"), kModule);
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    Classified c = classify(dir, {"tune.hvl", "pipe"});
    EXPECT_EQ(c.tracks, "tune.hvl");
    EXPECT_EQ(c.output, "pipe");

    auto writeLater = [&](const std::string& bytes) {
        return std::thread([&, bytes] {
            const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the classifier to open it
            if (fd < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a writer that takes its time
            ssize_t written = write(fd, bytes.data(), bytes.size());
            (void)written;
            close(fd);
        });
    };
    std::thread writer = writeLater(kModule);
    c = classify(dir, {"pipe"}, false);  // an input: waits for the writer
    writer.join();
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.tracks, "pipe(read)");

    writer = writeLater("not a module");
    c = classify(dir, {"pipe", "out.wav"});
    writer.join();
    EXPECT_EQ(c.error, "pipe: not a module image (it does not begin with \"HVL\")");

    // Nobody ever writes: the stop flag ends the wait, and nothing more is classified.
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
    });
    c = classify(dir, {"pipe", "tune.hvl"}, true, &stop);
    stopper.join();
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.tracks, "");
}

// ---- The configuration file ----

struct ConfigCase {
    const char* name;
    std::string content;
    std::string options;  // "name=value" of each option, as the programs see them
    std::string error;    // after "FILE:"
};

constexpr OptionDef kConfigTable[] = {
    {'l', "loops", "N", ""},     {'d', "device", "NAME", ""}, {'q', "quiet", nullptr, ""},
    {0, "shuffle", nullptr, ""}, {0, "solo", "LIST", ""},     {'h', "help", nullptr, ""},
};
constexpr const char* kOnlyOnTheCommandLine[] = {"help"};

const ConfigCase kConfigCases[] = {
    {"ValueAfterASpace", "loops 2\n", "1: --loops=2", ""},
    {"ValueAfterEquals", "--loops=3", "1: --loops=3", ""},
    {"PrefixAndBlanks", "  lo = 4 \t\n", "1: --loops=4", ""},
    {"CommentsBlankLinesAndLineNumbers", "# mine\n\nquiet\ndevice silent\n", "3: --quiet= 4: --device=silent", ""},
    {"CarriageReturnsAndAByteOrderMark", "\xEF\xBB\xBFshuffle\r\nloops 5\r\n", "1: --shuffle= 2: --loops=5", ""},
    {"EmptyFile", "", "", ""},
    {"UnknownOption", "quiet\nbogus 1\n", "", "2: unknown option '--bogus'"},
    {"AmbiguousPrefix", "s 1\n", "", "1: option '--s' is ambiguous; possibilities: '--shuffle' '--solo'"},
    {"ValueForAFlag", "quiet yes\n", "", "1: option '--quiet' takes no value"},
    {"MissingValue", "loops\n", "", "1: option '--loops' needs a value (N)"},
    {"ShortOption", "-l 2\n", "", "1: '-l 2' is not a long option (write the option's long name)"},
    {"CommandLineOnly", "help\n", "", "1: --help is for the command line only, not for a configuration file"},
};

class ConfigFile : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigFile, LongOptionsOneALineNamedByTheirLine) {
    const ConfigCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("tickplay.conf");
    put(path, c.content);
    CommandLine line;
    const std::string error = readConfigFile(path, kConfigTable, kOnlyOnTheCommandLine, &line).message;
    EXPECT_EQ(error, c.error.empty() ? "" : path + ":" + c.error);
    std::string options;
    for (const OptionValue& o : line.options) {
        ASSERT_EQ(o.name.rfind(path + ":", 0), 0u) << o.name;
        addTo(&options, " ", o.name.substr(path.size() + 1) + "=" + o.value);
    }
    if (error.empty()) {
        EXPECT_EQ(options, c.options);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigFile, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& each) { return each.param.name; });

TEST(ConfigFilePlace, XdgConfigHomeThenHomeAndNothingMissingIsAnError) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";
    setenv("XDG_CONFIG_HOME", "/config/", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(configFilePath("tickplay"), "/config/tickplay/tickplay.conf");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not to be used
    EXPECT_EQ(configFilePath("tickplay"), "/home/u/.config/tickplay/tickplay.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(configFilePath("tickplay"), "/home/u/.config/tickplay/tickplay.conf");
    unsetenv("HOME");
    EXPECT_EQ(configFilePath("tickplay"), "");
    savedXdg ? setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");

    test::TempDir dir;
    CommandLine line;
    EXPECT_EQ(readConfigFile(dir.file("missing.conf"), kConfigTable, kOnlyOnTheCommandLine, &line).message, "");
    EXPECT_TRUE(line.options.empty());
    fs::create_directory(dir.file("folder.conf"));
    EXPECT_EQ(readConfigFile(dir.file("folder.conf"), kConfigTable, kOnlyOnTheCommandLine, &line).message,
              dir.file("folder.conf") + ": the configuration is not a file");
}

}  // namespace
}  // namespace tickplay::cli
