// The file layer itself, on every system (the Windows build runs these under Wine): the name of
// an output's temporary file, whole reads with their bound, and an output's life from open to
// finish or abandon. The programs' use of it is tried in output_paths_test.

#include <algorithm>
#include <filesystem>
#include <string>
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

struct NameCase {
    const char* name;
    std::string character;  // the name is this, repeated
    size_t repeats;
};

const NameCase kNameCases[] = {
    {"ShortAscii", "a", 7},
    {"Ascii243", "a", 243},
    {"Ascii255", "a", 255},
    {"TwoByteLetters", "\xC3\xA9", 127},          // é: 254 bytes
    {"ThreeByteLetters", "\xE6\x97\xA5", 85},     // 日: 255 bytes
    {"FourByteLetters", "\xF0\x9D\x84\x9E", 63},  // 𝄞: 252 bytes, two UTF-16 units each
};

class TemporaryName : public ::testing::TestWithParam<NameCase> {};

// The temporary name always fits the limit of 255 per name, is hidden, begins with as much of
// the target's name as fits, and is cut at a whole character.
TEST_P(TemporaryName, FitsTheLimitAndCutsAtAWholeCharacter) {
    const NameCase& c = GetParam();
    std::string target;
    for (size_t i = 0; i < c.repeats; ++i) target += c.character;
    const std::string unique = "1a2b-3c4d5e00";
    const std::string temp = io::temporaryNameFor(target, unique, 255);
    ASSERT_GE(temp.size(), 2u);
    EXPECT_EQ(temp[0], '.');
    EXPECT_EQ(temp.substr(temp.size() - unique.size() - 5), "." + unique + ".tmp");
    const std::string kept = temp.substr(1, temp.size() - unique.size() - 6);
    EXPECT_EQ(target.rfind(kept, 0), 0u) << "not the start of the target's name";
    EXPECT_FALSE(cutInsideACharacter(target, kept.size())) << "cut inside a character at " << kept.size();
#ifdef _WIN32
    // Windows counts the limit in UTF-16 units: a four-byte character takes two.
    size_t units = 0;
    for (size_t at = 0; at < temp.size(); ++at) {
        const auto byte = static_cast<unsigned char>(temp[at]);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    EXPECT_LE(units, 255u);
#else
    EXPECT_LE(temp.size(), 255u);
#endif
    if (target.size() < 200) {
        EXPECT_EQ(kept, target) << "a short name is kept whole";
    }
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
