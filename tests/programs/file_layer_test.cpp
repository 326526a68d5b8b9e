// The file layer itself, on every system (the Windows build runs these under Wine): the name of
// an output's temporary file, whole reads with their bound, and an output's life from open to
// finish or abandon. The programs' use of it is tried in output_paths_test.

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/file.h"
#include "support/temp_dir.h"

namespace tickplay {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes of UTF-8 that begin no character: a cut there would make the name invalid text.
bool cutInsideACharacter(const std::string& name, size_t at) {
    return at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
}

// What a name costs against the limit: bytes on POSIX; on Windows UTF-16 units, of which a
// four-byte character takes two.
size_t nameUnits(const std::string& name) {
#ifdef _WIN32
    size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
#else
    return name.size();
#endif
}

struct NameCase {
    const char* name;
    std::string character;  // the name is this, repeated
    size_t repeats;
    size_t limit = 255;  // the room for the temporary name: the name limit, or less near the path limit
};

// The fixed parts of a temporary name with the unique text below: ".", ".", 13 and ".tmp".
constexpr size_t kFixedParts = 19;

const NameCase kNameCases[] = {
    {"ShortAscii", "a", 7},
    {"Ascii243", "a", 243},
    {"Ascii255", "a", 255},
    {"TwoByteLetters", "\xC3\xA9", 127},          // é: 254 bytes
    {"ThreeByteLetters", "\xE6\x97\xA5", 85},     // 日: 255 bytes
    {"FourByteLetters", "\xF0\x9D\x84\x9E", 63},  // 𝄞: 252 bytes, two UTF-16 units each
    // Near the limit of a whole path the room is smaller than a name's.
    {"AsciiInLittleRoom", "a", 40, 30},
    {"ThreeByteLettersInLittleRoom", "\xE6\x97\xA5", 10, kFixedParts + 7},
    {"FourByteLettersInLittleRoom", "\xF0\x9D\x84\x9E", 10, kFixedParts + 5},
    {"RoomForTheFixedPartsAlone", "a", 10, kFixedParts},
};

class TemporaryName : public ::testing::TestWithParam<NameCase> {};

// The temporary name fits its room exactly as well as it can: hidden, as much of the target's
// name as fits (one character more would not), cut at a whole character.
TEST_P(TemporaryName, FitsTheLimitAndCutsAtAWholeCharacter) {
    const NameCase& c = GetParam();
    std::string target;
    for (size_t i = 0; i < c.repeats; ++i) target += c.character;
    const std::string unique = "1a2b-3c4d5e00";
    const std::string temp = io::temporaryNameFor(target, unique, c.limit);
    ASSERT_GE(temp.size(), 2u);
    EXPECT_EQ(temp[0], '.');
    EXPECT_EQ(temp.substr(temp.size() - unique.size() - 5), "." + unique + ".tmp");
    const std::string kept = temp.substr(1, temp.size() - unique.size() - 6);
    EXPECT_EQ(target.rfind(kept, 0), 0u) << "not the start of the target's name";
    EXPECT_FALSE(cutInsideACharacter(target, kept.size())) << "cut inside a character at " << kept.size();
    EXPECT_LE(nameUnits(temp), c.limit);
    if (kept != target) {
        EXPECT_GT(nameUnits(temp) + nameUnits(c.character), c.limit) << "one character more would have fitted";
    }
    if (target.size() < 200 && c.limit == 255) {
        EXPECT_EQ(kept, target) << "a short name is kept whole";
    }
}

// With less room than the fixed parts need, nothing of the target's name is kept and the name
// is longer than the room: the output refuses such a place ("File name too long").
TEST(TemporaryNameBelowItsFixedParts, KeepsNothingAndSaysSoByItsLength) {
    const std::string temp = io::temporaryNameFor("out.wav", "1a2b-3c4d5e00", kFixedParts - 1);
    EXPECT_EQ(temp, "..1a2b-3c4d5e00.tmp");
    EXPECT_GT(temp.size(), kFixedParts - 1);
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryName, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& each) { return std::string(each.param.name); });

TEST(ReadWholeFile, KeepsTheBound) {
    test::TempDir dir;
    ASSERT_TRUE(test::writeWholeFile(dir.file("ten"), "0123456789"));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(io::readWholeFile(dir.file("ten").c_str(), 10, &bytes).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

    const io::ReadResult tooLarge = io::readWholeFile(dir.file("ten").c_str(), 9, &bytes);
    EXPECT_EQ(tooLarge.failure, io::ReadFailure::TooLarge);
    EXPECT_TRUE(bytes.empty()) << "nothing is kept of a file past the bound";

    const io::ReadResult missing = io::readWholeFile(dir.file("missing").c_str(), 10, &bytes);
    EXPECT_EQ(missing.failure, io::ReadFailure::CannotOpen);
    EXPECT_EQ(missing.error.message.rfind("cannot open: ", 0), 0u) << missing.error.message;

    EXPECT_TRUE(io::readFileStart(dir.file("ten").c_str(), 4, &bytes).ok());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
    EXPECT_TRUE(io::readFileStart(dir.file("ten").c_str(), 40, &bytes).ok());
    EXPECT_EQ(bytes.size(), 10u) << "a shorter file is read whole";
}

TEST(OutputFile, AppearsOnlyWhenFinished) {
    test::TempDir dir;
    const std::string target = dir.file("out.bin");
    ASSERT_TRUE(test::writeWholeFile(target, "old"));
    io::OutputFile out;
    ASSERT_EQ(out.open(target).message, "");
    EXPECT_FALSE(out.inPlace());
    ASSERT_FALSE(out.temporaryPath().empty());
    EXPECT_EQ(entriesOf(dir.path()).size(), 2u) << "the temporary file is beside the target";
    ASSERT_EQ(out.write("new content", 11).message, "");
    std::string content;
    ASSERT_TRUE(test::readWholeFile(target, &content));
    EXPECT_EQ(content, "old") << "the target changed before the output was finished";
    ASSERT_EQ(out.finish().message, "");
    ASSERT_TRUE(test::readWholeFile(target, &content));
    EXPECT_EQ(content, "new content");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(OutputFile, AbandonedLeavesTheTargetAsItWas) {
    test::TempDir dir;
    const std::string target = dir.file("out.bin");
    ASSERT_TRUE(test::writeWholeFile(target, "old"));
    {
        io::OutputFile out;
        ASSERT_EQ(out.open(target).message, "");
        ASSERT_EQ(out.write("partial", 7).message, "");
        // Not finished: the destructor abandons it.
    }
    std::string content;
    ASSERT_TRUE(test::readWholeFile(target, &content));
    EXPECT_EQ(content, "old");
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.bin"});
}

// The path is looked at again right before the finished file is put in place: what was put
// there while the output was written decides.
struct ChangeCase {
    const char* name;
    std::function<void(const std::string& target, const test::TempDir& dir)> change;
    bool replaced;         // the finished file is put in place (else the output fails)
    const char* reason;    // for a failure: a part of its message
    std::string readFrom;  // where the new content must be found when replaced ("": the target)
};

bool notesRule(const std::string& path, std::string* why) {
    std::string content;
    if (test::readWholeFile(path, &content) && content.rfind("notes", 0) == 0) {
        *why = "exists and holds notes; it is not replaced";
        return false;
    }
    return true;
}

std::vector<ChangeCase> changeCases() {
    std::vector<ChangeCase> cases = {
        {"NothingChanged", [](const std::string&, const test::TempDir&) {}, true, "", ""},
        {"AFileTheRuleAllows",
         [](const std::string& target, const test::TempDir&) { test::writeWholeFile(target, "older output"); }, true,
         "", ""},
        {"AFileTheRuleRefuses",
         [](const std::string& target, const test::TempDir&) { test::writeWholeFile(target, "notes of mine"); }, false,
         "changed while the file was written, and is left as it is (exists and holds notes", ""},
        {"ADirectory", [](const std::string& target, const test::TempDir&) { fs::create_directory(target); }, false,
         "is left as it is (is a directory)", ""},
    };
#ifndef _WIN32
    cases.push_back({"ALinkToAFile",
                     [](const std::string& target, const test::TempDir& dir) {
                         fs::create_directory(dir.file("elsewhere"));
                         test::writeWholeFile(dir.file("elsewhere/old.bin"), "older output");
                         fs::create_symlink("elsewhere/old.bin", target);
                     },
                     true, "", "elsewhere/old.bin"});
    cases.push_back({"ALinkToNothing",
                     [](const std::string& target, const test::TempDir&) { fs::create_symlink("nowhere", target); },
                     false, "a symbolic link to a missing file", ""});
    cases.push_back({"APipe", [](const std::string& target, const test::TempDir&) { mkfifo(target.c_str(), 0600); },
                     false, "now a device or a pipe", ""});
#endif
    return cases;
}

class OutputFileChangedTarget : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(OutputFileChangedTarget, IsLookedAtAgainBeforeTheRename) {
    const ChangeCase& c = GetParam();
    test::TempDir dir;
    const std::string target = dir.file("out.bin");
    io::OutputFile out;
    out.setReplaceRule([](const std::string& path) {
        std::string why;
        return notesRule(path, &why) ? Error{} : Error{why};
    });
    ASSERT_EQ(out.open(target).message, "");
    ASSERT_EQ(out.write("new content", 11).message, "");
    c.change(target, dir);
    // Afterwards: what the change left, without the temporary file, and the target if replaced.
    std::vector<std::string> expected = entriesOf(dir.path());
    expected.erase(std::remove(expected.begin(), expected.end(), fs::path(out.temporaryPath()).filename().string()),
                   expected.end());
    if (c.replaced && std::find(expected.begin(), expected.end(), "out.bin") == expected.end()) {
        expected.push_back("out.bin");
        std::sort(expected.begin(), expected.end());
    }
    const Error error = out.finish();
    EXPECT_TRUE(out.temporaryPath().empty());
    EXPECT_EQ(entriesOf(dir.path()), expected) << "the temporary file was left, or something else appeared";
    std::string content;
    if (c.replaced) {
        ASSERT_EQ(error.message, "");
        ASSERT_TRUE(test::readWholeFile(c.readFrom.empty() ? target : dir.file(c.readFrom), &content));
        EXPECT_EQ(content, "new content");
#ifndef _WIN32
        if (!c.readFrom.empty()) {
            EXPECT_TRUE(fs::is_symlink(target)) << "the link was replaced";
        }
#endif
    } else {
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
        if (fs::is_regular_file(target)) {
            ASSERT_TRUE(test::readWholeFile(target, &content));
            EXPECT_EQ(content, "notes of mine") << "the file put there was replaced";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, OutputFileChangedTarget, ::testing::ValuesIn(changeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& each) { return std::string(each.param.name); });

// A file of the program's own, noted: removed with the unfinished outputs at once (what a
// fatal signal's handler does), unless it was kept.
TEST(NotedFile, RemovedWithTheOutputsUnlessKept) {
    test::TempDir dir;
    int removedNote = -1, keptNote = -1;
    const io::FileHandle removed = io::createNotedFile(dir.file("removed.tmp").c_str(), &removedNote);
    const io::FileHandle kept = io::createNotedFile(dir.file("kept.tmp").c_str(), &keptNote);
    ASSERT_NE(removed, io::kNoFile);
    ASSERT_NE(kept, io::kNoFile);
    EXPECT_GE(removedNote, 0);
    EXPECT_GE(keptNote, 0);
    int again = 0;
    EXPECT_EQ(io::createNotedFile(dir.file("kept.tmp").c_str(), &again), io::kNoFile) << "created over a file";
    EXPECT_EQ(again, -1);
    io::closeFile(removed);
    io::closeFile(kept);
    io::keepNotedFile(keptNote);
    io::OutputFile out;
    ASSERT_EQ(out.open(dir.file("out.bin")).message, "");
    io::removeTemporaryFilesNow();
    out.abandon();
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"kept.tmp"});
}

#ifndef _WIN32
// The temporary file is its owner's alone while incomplete; the finished new file gets the
// mode the umask leaves of 0666.
TEST(OutputFile, TemporaryFileIsPrivateAndANewFileTakesTheUmask) {
    for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        test::TempDir dir;
        const mode_t saved = umask(mask);
        io::OutputFile out;
        const Error opened = out.open(dir.file("new.bin"));
        struct stat temp {};
        const bool seen = !opened && stat(out.temporaryPath().c_str(), &temp) == 0;
        const Error finished = opened ? opened : out.finish();
        umask(saved);
        ASSERT_TRUE(seen) << opened.message;
        EXPECT_EQ(temp.st_mode & 07777, 0600u);
        ASSERT_EQ(finished.message, "");
        struct stat done {};
        ASSERT_EQ(stat(dir.file("new.bin").c_str(), &done), 0);
        EXPECT_EQ(done.st_mode & 07777, 0666u & ~mask);
    }
}

// A write that fails when the buffer is flushed at the finish (a file-size limit here) leaves
// no temporary file and the target as it was.
TEST(OutputFile, FinishAfterAFailedFlushLeavesNothing) {
    test::TempDir dir;
    const std::string target = dir.file("out.bin");
    ASSERT_TRUE(test::writeWholeFile(target, "old"));
    io::failWritesPastTheSizeLimit();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    io::OutputFile out;
    ASSERT_EQ(out.open(target).message, "");
    ASSERT_EQ(out.write(std::string(1000, 'x').data(), 1000).message, "") << "buffered: nothing is written yet";
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Error error = out.finish();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(error.message.find("File too large"), std::string::npos) << error.message;
    EXPECT_TRUE(out.temporaryPath().empty());
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out.bin"});
    std::string content;
    ASSERT_TRUE(test::readWholeFile(target, &content));
    EXPECT_EQ(content, "old");
}

// A named pipe read whole waits for its writer and its data; a raised stop flag ends the wait.
TEST(ReadWholeFile, PipeWaitsForItsWriterUntilStopped) {
    test::TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    std::vector<uint8_t> bytes;
    const io::ReadResult waited = io::readWholeFile(pipe.c_str(), 100, &bytes, &stop);
    stopper.join();
    EXPECT_EQ(waited.failure, io::ReadFailure::Stopped) << waited.error.message;
    EXPECT_TRUE(bytes.empty());

    stop = false;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        test::writeWholeFile(pipe, "written late");
    });
    const io::ReadResult read = io::readWholeFile(pipe.c_str(), 100, &bytes, &stop);
    writer.join();
    EXPECT_TRUE(read.ok()) << read.error.message;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "written late");
}
#endif

TEST(OutputFile, RefusalsCreateNothing) {
    test::TempDir dir;
    fs::create_directory(dir.file("sub"));
    const std::string paths[] = {"", dir.file("sub"), dir.file("sub") + "/", dir.file("missing") + "/out.bin"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        io::OutputFile out;
        EXPECT_TRUE(out.open(path)) << "the output was opened";
        EXPECT_TRUE(out.temporaryPath().empty());
    }
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(entriesOf(dir.file("sub")).empty());
}

}  // namespace
}  // namespace tickplay
