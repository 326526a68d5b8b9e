// Installing: `cmake --install` into a staging directory, the desktop's files and what a desktop
// makes of them, the manual pages through groff with warnings on, and each page's options, and
// the bash completion's, against the program's --help. The Debian packages are tested by
// tests/programs/debian_packages_test.sh (make test-deb).

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

constexpr double kRunSeconds = 120;
const std::string kBuild = TICKPLAY_BINARY_DIR;
const std::string kDist = TICKPLAY_SOURCE_DIR "/dist";

// Every file an installation holds in bin/ and share/, below its prefix (the C library's files
// in include/ and lib/ are tested with the library).
const std::vector<std::string> kInstalledFiles = {
    "bin/tickplay",
    "bin/tickplay-pack",
    "bin/tickplay-render",
    "bin/tickplay-songc",
    "share/applications/tickplay.desktop",
    "share/bash-completion/completions/tickplay",
    "share/bash-completion/completions/tickplay-pack",
    "share/bash-completion/completions/tickplay-render",
    "share/bash-completion/completions/tickplay-songc",
    "share/doc/tickplay/README.md",
    "share/doc/tickplay/song-format.md",
    "share/icons/hicolor/scalable/apps/tickplay.svg",
    "share/man/man1/tickplay-pack.1",
    "share/man/man1/tickplay-render.1",
    "share/man/man1/tickplay-songc.1",
    "share/man/man1/tickplay.1",
    "share/metainfo/org.example.tickplay.metainfo.xml",
    "share/mime/packages/tickplay.xml",
};

// Runs a program; a bare name is looked up on PATH (through env, which the process runner's
// execv does not do).
test::ProcessResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                        const std::string& directory = {}) {
    test::ProcessOptions options;
    if (args[0].find('/') == std::string::npos) args.insert(args.begin(), "/usr/bin/env");
    options.args = std::move(args);
    options.environment = std::move(env);
    options.workingDirectory = directory;
    return test::runProcess(options, kRunSeconds);
}

// The regular files below `root`, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> programFilesBelow(const std::string& root) {
    std::vector<std::string> files = filesBelow(root);
    std::erase_if(files, [](const std::string& f) { return f.rfind("bin/", 0) != 0 && f.rfind("share/", 0) != 0; });
    return files;
}

bool isExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0111) == 0111;
}

TEST(Install, PrefixAndDestdirGetEveryFile) {
    test::TempDir dir;
    test::ProcessResult prefixed = run({TICKPLAY_CMAKE_COMMAND, "--install", kBuild, "--prefix", dir.file("p")});
    ASSERT_EQ(prefixed.exitCode, 0) << prefixed.out << prefixed.err;
    EXPECT_EQ(programFilesBelow(dir.file("p")), kInstalledFiles);
    for (const char* program : {"tickplay", "tickplay-pack", "tickplay-render", "tickplay-songc"})
        EXPECT_TRUE(isExecutable(dir.file("p/bin/") + program)) << program;

    test::ProcessResult staged =
        run({TICKPLAY_CMAKE_COMMAND, "--install", kBuild, "--prefix", "/usr"}, {{"DESTDIR", dir.file("stage")}});
    ASSERT_EQ(staged.exitCode, 0) << staged.out << staged.err;
    EXPECT_EQ(programFilesBelow(dir.file("stage/usr")), kInstalledFiles);
    EXPECT_EQ(filesBelow(dir.file("stage")).size(), filesBelow(dir.file("stage/usr")).size())
        << "everything is below the prefix";

    // The installed tickplay-pack finds the tickplay installed beside it.
    test::ProcessResult packed =
        run({dir.file("p/bin/tickplay-pack"), TICKPLAY_TEST_DATA_DIR "/vectors/v301.hvl", dir.file("packed")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    test::ProcessResult played = run({dir.file("packed")}, {{"TICKPLAY_OUTPUT", "fast"}});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_EQ(played.out, "v301.hvl\npacked into this copy of tickplay\n");
}

// The desktop's files of an installation pass their validators, and a desktop session whose
// data is the installation's share/ (a temporary XDG_DATA_HOME) knows a module's type, by its
// name or by its magic, and that tickplay opens it. Both ways xdg-mime asks: a session it does
// not know (through File::MimeInfo's mimetype) and GNOME's (through gio).
TEST(Install, TheDesktopKnowsModulesAndThatTickplayOpensThem) {
    test::TempDir dir;
    test::ProcessResult installed = run({TICKPLAY_CMAKE_COMMAND, "--install", kBuild, "--prefix", dir.file("p")});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const std::string share = dir.file("p/share");
    for (std::vector<std::string> check :
         {std::vector<std::string>{"desktop-file-validate", share + "/applications/tickplay.desktop"},
          {"appstreamcli", "validate", "--no-net", "--pedantic",
           share + "/metainfo/org.example.tickplay.metainfo.xml"}}) {
        test::ProcessResult r = run(check);
        ASSERT_FALSE(r.exitCode == 127 || r.exitCode == -1) << check[0] << " is not installed (.ci/run installs it)";
        EXPECT_EQ(r.exitCode, 0) << check[0] << ": " << r.out << r.err;
    }
    const std::vector<std::pair<std::string, std::string>> session = {{"XDG_DATA_HOME", share},
                                                                      {"XDG_CONFIG_HOME", dir.file("config")},
                                                                      {"XDG_DATA_DIRS", "/usr/share"},
                                                                      {"HOME", dir.path()}};
    for (const auto& [tool, folder] :
         {std::pair{"update-mime-database", "/mime"}, std::pair{"update-desktop-database", "/applications"}}) {
        test::ProcessResult r = run({tool, share + folder}, session);
        ASSERT_EQ(r.exitCode, 0) << tool << ": " << r.err;
    }
    std::string image;
    ASSERT_TRUE(test::readWholeFile(TICKPLAY_TEST_DATA_DIR "/vectors/v301.hvl", &image));
    ASSERT_TRUE(test::writeWholeFile(dir.file("tune.hvl"), image));
    ASSERT_TRUE(test::writeWholeFile(dir.file("no-extension"), image));
    for (const char* desktop : {"", "GNOME"}) {
        auto env = session;
        env.emplace_back("XDG_CURRENT_DESKTOP", desktop);
        for (const char* file : {"tune.hvl", "no-extension"}) {
            test::ProcessResult type = run({"xdg-mime", "query", "filetype", file}, env, dir.path());
            EXPECT_EQ(type.out, "audio/x-hvl\n") << file << " (desktop '" << desktop << "'): " << type.err;
        }
        test::ProcessResult opener = run({"xdg-mime", "query", "default", "audio/x-hvl"}, env, dir.path());
        EXPECT_EQ(opener.out, "tickplay.desktop\n") << "desktop '" << desktop << "': " << opener.err;
    }
}

struct ManualPage {
    const char* program;  // as installed
    const char* binary;   // in the build tree
};

const ManualPage kPages[] = {
    {"tickplay", "tickplay"},
    {"tickplay-render", "tickplay-render"},
    {"tickplay-pack", "tickplay-pack"},
    {"tickplay-songc", "songc"},
};

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Adds the options named in `text`: words of one or two dashes and a name, each at the start or
// after a space, comma or quote ("-h, --help", "--blocks N", "\"--x\"").
void addOptions(const std::string& text, std::set<std::string>* options) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && std::string_view(" ,\"").find(text[i - 1]) == std::string_view::npos)) continue;
        size_t name = i + 1 < text.size() && text[i + 1] == '-' ? i + 2 : i + 1;
        if (name >= text.size() || !std::isalnum(static_cast<unsigned char>(text[name]))) continue;
        size_t end = name;
        while (end < text.size() && isNameCharacter(text[end])) ++end;
        options->insert(text.substr(i, end - i));
        i = end;
    }
}

// The options a --help text lists: the leading words of its indented lines that start with '-'
// ("  -h, --help     print this text" gives -h and --help).
std::set<std::string> helpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start == 0 || start == std::string::npos || line[start] != '-') continue;
        addOptions(line.substr(start, line.find("  ", start) - start), &options);
    }
    return options;
}

// The options a manual page describes: the tag lines of the .TP paragraphs in its OPTIONS section.
std::set<std::string> pageOptions(const std::string& page) {
    std::set<std::string> options;
    std::istringstream lines(page);
    bool inOptions = false, tagNext = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (!tagNext) continue;
        tagNext = false;
        std::string tag;
        for (size_t i = line.find(' ') + 1; i > 0 && i < line.size(); ++i) {             // past the font macro
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;  // \- is a dash
            tag += line[i];
        }
        addOptions(tag, &options);
    }
    return options;
}

std::string programHelp(const std::string& binary, const test::TempDir& dir) {
    // The fast output keeps a player without --help from playing for long, should it not know it.
    test::ProcessResult help = run({kBuild + "/" + binary, "--help"}, {{"TICKPLAY_OUTPUT", "fast"}}, dir.path());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    return help.out;
}

std::string listOf(const std::set<std::string>& options) {
    std::string text;
    for (const std::string& o : options) text += o + " ";
    return text;
}

class ManualPages : public ::testing::TestWithParam<ManualPage> {};

TEST_P(ManualPages, PassGroffWithoutAWarning) {
    const std::string page = kDist + "/man/" + GetParam().program + ".1";
    test::ProcessResult groff = run({"groff", "-man", "-ww", "-z", page});
    ASSERT_FALSE(groff.exitCode == 127 || groff.exitCode == -1) << "groff is not installed (.ci/run installs it)";
    EXPECT_EQ(groff.exitCode, 0);
    EXPECT_EQ(groff.err, "");
}

TEST_P(ManualPages, OptionsAreTheOnesOfHelp) {
    test::TempDir dir;
    const std::set<std::string> help = helpOptions(programHelp(GetParam().binary, dir));
    std::string page;
    ASSERT_TRUE(test::readWholeFile(kDist + "/man/" + GetParam().program + ".1", &page));
    EXPECT_EQ(listOf(pageOptions(page)), listOf(help)) << "the manual page and --help list different options";
}

TEST_P(ManualPages, BashCompletionOffersTheOptionsOfHelp) {
    test::TempDir dir;
    const std::set<std::string> help = helpOptions(programHelp(GetParam().binary, dir));
    const std::string program = GetParam().program;
    test::ProcessResult completed =
        run({"bash", "-c",
             "source \"$0\"; COMP_WORDS=(\"$1\" -); COMP_CWORD=1; _tickplay_complete \"$1\"; "
             "printf '%s\\n' \"${COMPREPLY[@]}\"",
             kDist + "/completion/tickplay.bash", program});
    ASSERT_EQ(completed.exitCode, 0) << completed.err;
    std::set<std::string> offered;
    std::istringstream words(completed.out);
    for (std::string word; std::getline(words, word);)
        if (!word.empty()) offered.insert(word);
    EXPECT_EQ(listOf(offered), listOf(help)) << "the completion and --help list different options";
}

// The words offered for an option's value of `program`, in the order offered.
std::string completedValues(const std::string& program, const std::string& option) {
    test::ProcessResult completed = run({"bash", "-c",
                                         "source \"$0\"; COMP_WORDS=(\"$1\" \"$2\" ''); COMP_CWORD=2; "
                                         "_tickplay_complete \"$1\"; echo \"${COMPREPLY[*]}\"",
                                         kDist + "/completion/tickplay.bash", program, option});
    EXPECT_EQ(completed.exitCode, 0) << completed.err;
    return completed.out;
}

// tickplay --help names this platform's outputs on its "Devices:" line.
TEST(BashCompletion, OffersTheDevicesOfHelp) {
    test::TempDir dir;
    const std::string help = programHelp("tickplay", dir);
    const size_t line = help.find("\nDevices: ");
    ASSERT_NE(line, std::string::npos) << help;
    const size_t from = line + 10;
    std::string devices = help.substr(from, help.find(" (", from) - from);  // "auto, alsa, silent, fast"
    devices.erase(std::remove(devices.begin(), devices.end(), ','), devices.end());
    EXPECT_EQ(completedValues("tickplay", "--device"), devices + "\n");
    EXPECT_EQ(completedValues("tickplay", "-d"), devices + "\n");
}

// The page's header names the version the program reports.
TEST_P(ManualPages, HeaderNamesTheVersion) {
    std::string page;
    ASSERT_TRUE(test::readWholeFile(kDist + "/man/" + GetParam().program + ".1", &page));
    EXPECT_NE(page.find(std::string("\"tickplay ") + TICKPLAY_VERSION + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<ManualPage>& each) {
                             std::string name = each.param.program;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace tickplay
