// The key table and the decoding of the bytes a terminal sends: sequences split over reads,
// bursts key by key, a lone Esc only after its wait, sequences of no key passed over.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/key_decoder.h"
#include "cli/keys.h"

namespace tickplay::cli {
namespace {

// Feeds byte strings to a KeyDecoder at made-up clock times and compares the keys that come out
// with lists written by hand, then holds the key table against what is derived from it: lookup by
// key, help text, browser names, README, manual page and JavaScript module. The decoder tests feed
// bytes, then call takeKey until it returns kNoKey, and turn to takeHeld with a later time for
// what is left. Time is a plain argument, so no test sleeps. In the table tests an entry whose
// keysShown is null has no help line of its own to look for.
constexpr uint64_t kStart = 1'000'000'000;  // an arbitrary monotonic time
constexpr uint64_t kWait = KeyDecoder::kEscapeWaitNs;

// Feeds the pieces one read each, `apart` nanoseconds after one another, taking the whole keys
// after each, then the held bytes once their wait has passed.
std::vector<int> decode(const std::vector<std::string>& pieces, uint64_t apart = 1'000'000) {
    KeyDecoder decoder;
    std::vector<int> keys;
    uint64_t now = kStart;
    for (const std::string& piece : pieces) {
        decoder.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), now);
        // One read can complete several keys or none. "\033" followed by "[" yields nothing here,
        // and the bytes stay in the decoder for the next piece.
        for (int key = decoder.takeKey(); key != kNoKey; key = decoder.takeKey()) keys.push_back(key);
        now += apart;
    }
    // now already lies `apart` past the last feed, so adding kWait is certain to pass the
    // deadline. A result of zero means that nothing was held or that an unfinished sequence was
    // dropped.
    if (const int held = decoder.takeHeld(now + kWait)) keys.push_back(held);
    return keys;
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<int> keys;
};

// Three bytes an arrow. It has to stand above kDecodeCases, whose initialiser joins copies of it:
// objects in one source file are initialised from top to bottom.
const std::string kRight = "\033[C";

// Two rows pin less obvious rules. In "\033[1\033[D" the second ESC abandons the open sequence and
// starts a new one, so only the left arrow comes out. The NUL row gives its length of 2 because a
// string built from the bare literal would end before the first character.
const DecodeCase kDecodeCases[] = {
    {"characters", {"pq ?"}, {'p', 'q', ' ', '?'}},
    {"arrows", {"\033[A\033[B\033[C\033[D"}, {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
    {"application mode arrows", {"\033OC\033OD"}, {kKeyRight, kKeyLeft}},
    {"page keys", {"\033[5~\033[6~"}, {kKeyPageUp, kKeyPageDown}},
    {"modifiers are passed over", {"\033[1;2C\033[5;5~"}, {kKeyRight, kKeyPageUp}},
    {"six arrows in one read",
     {kRight + kRight + kRight + kRight + kRight + kRight},
     {kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight}},
    // The 16-byte reads of a terminal split the sixth arrow after its ESC.
    {"six arrows split after sixteen bytes",
     {(kRight + kRight + kRight + kRight + kRight + "\033"), "[C"},
     {kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight}},
    {"an arrow a byte a read", {"\033", "[", "C"}, {kKeyRight}},
    {"a lone Esc", {"\033"}, {kKeyEscape}},
    {"Esc after keys", {"p\033"}, {'p', kKeyEscape}},
    {"Esc with a key after it is that key", {"\033q"}, {'q'}},
    {"Esc Esc: the first is a meta prefix", {"\033\033[C"}, {kKeyRight}},
    {"function keys are no keys", {"\033OP\033[15~\033[H", "x"}, {'x'}},
    {"a sequence broken off", {"\033[1\033[D"}, {kKeyLeft}},
    {"an unfinished sequence is dropped after the wait", {"\033[1"}, {}},
    {"non-ASCII characters are passed over", {"\xc3\xa9p\xe2\x82\xac"}, {'p'}},
    {"a NUL is no key", {std::string("\0p", 2)}, {'p'}},
};

TEST(KeyDecoder, MakesWholeKeys) {
    for (const DecodeCase& c : kDecodeCases) EXPECT_EQ(decode(c.pieces), c.keys) << c.name;
}

TEST(KeyDecoder, ALoneEscCountsOnlyOnceItsWaitHasPassed) {
    KeyDecoder decoder;
    const uint8_t esc = 0x1B;
    decoder.feed(&esc, 1, kStart);
    EXPECT_EQ(decoder.takeKey(), kNoKey);
    // The deadline is the time of the feed plus the wait, not a length of time.
    EXPECT_EQ(decoder.heldUntil(), kStart + kWait);
    EXPECT_EQ(decoder.takeHeld(kStart + kWait - 1), kNoKey);  // still waiting
    // The rest of an arrow within the wait: the arrow, no Esc.
    const uint8_t rest[] = {'[', 'D'};
    // Half the wait has gone, so these two bytes still join the held ESC.
    decoder.feed(rest, sizeof rest, kStart + kWait / 2);
    EXPECT_EQ(decoder.takeKey(), kKeyLeft);
    // Zero means nothing is held; kStart is above zero, so no deadline in this test can be
    // mistaken for it.
    EXPECT_EQ(decoder.heldUntil(), 0u);
    // A lone Esc, and nothing after it: Esc once the wait is over.
    decoder.feed(&esc, 1, kStart + 2 * kWait);
    EXPECT_EQ(decoder.takeKey(), kNoKey);
    // Fed at 2 * kWait and asked at exactly 3 * kWait: the deadline itself already counts as
    // passed. The next call shows that the Esc is handed out once.
    EXPECT_EQ(decoder.takeHeld(kStart + 3 * kWait), kKeyEscape);
    EXPECT_EQ(decoder.takeHeld(kStart + 4 * kWait), kNoKey);
}

// The paste is 300 bytes, fed in portions no larger than room(). A portion may end inside an
// arrow; its rest then arrives with the next one, at the same clock time, so no wait runs out.
TEST(KeyDecoder, APasteLongerThanItHoldsComesOutKeyByKey) {
    KeyDecoder decoder;
    std::string paste;
    for (int i = 0; i < 100; ++i) paste += kRight;
    std::vector<int> keys;
    size_t at = 0;
    while (at < paste.size()) {
        const size_t n = std::min(decoder.room(), paste.size() - at);
        // With no room the loop would never advance, so the test stops here instead of hanging.
        ASSERT_GT(n, 0u);
        decoder.feed(reinterpret_cast<const uint8_t*>(paste.data() + at), n, kStart);
        at += n;
        for (int key = decoder.takeKey(); key != kNoKey; key = decoder.takeKey()) keys.push_back(key);
    }
    EXPECT_EQ(keys, std::vector<int>(100, kKeyRight));
}

TEST(KeyTable, EveryKeyHasOneActionAndEveryLineItsKeys) {
    std::set<int> seen;
    std::set<std::string> names;
    for (const KeyBinding& binding : keyBindings()) {
        // insert reports false in `second` for a value already in the set, which is how duplicate
        // names, and below duplicate keys, are found.
        EXPECT_TRUE(names.insert(binding.name).second) << binding.name;
        EXPECT_NE(binding.keys[0], kNoKey) << binding.name;
        for (int key : binding.keys) {
            // kNoKey ends the used part of the array.
            if (key == kNoKey) break;
            EXPECT_TRUE(seen.insert(key).second) << "key " << key << " is bound twice";
            // Compares addresses, so bindingOf must return the table's own entry; an equal copy
            // would fail.
            EXPECT_EQ(bindingOf(key), &binding);
        }
    }
    EXPECT_NE(keyBindings().front().keysShown, nullptr);  // the first entry opens a line
    EXPECT_EQ(bindingOf('z'), nullptr);
    EXPECT_EQ(bindingOf(kNoKey), nullptr);
}

TEST(KeyTable, DigitsNameTheirChannels) {
    EXPECT_EQ(digitChannel('1'), 0);
    EXPECT_EQ(digitChannel('9'), 8);
    // '0' comes after '9' as on the keyboard, so it names the last digit channel, not the first.
    EXPECT_EQ(digitChannel('0'), kDigitChannels - 1);
    EXPECT_EQ(digitChannel('a'), -1);
    for (int key = '0'; key <= '9'; ++key) EXPECT_EQ(bindingOf(key)->action, KeyAction::MuteChannel);
}

TEST(KeyTable, TheHelpHasALineForEachAndTheBrowserNames) {
    const std::string help = keyHelpText();
    for (const KeyBinding& binding : keyBindings()) {
        if (binding.keysShown == nullptr) continue;
        EXPECT_NE(help.find(std::string("  ") + binding.keysShown), std::string::npos) << binding.keysShown;
        EXPECT_NE(help.find(binding.what), std::string::npos) << binding.what;
    }
    size_t start = 0;
    // Walks from newline to newline. end - start leaves out the newline itself, so a line of 79
    // characters passes and one of 80 fails.
    for (size_t end = help.find('\n'); end != std::string::npos; start = end + 1, end = help.find('\n', start))
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    EXPECT_EQ(webKeyName(' '), " ");
    EXPECT_EQ(webKeyName('p'), "p");
    EXPECT_EQ(webKeyName(kKeyEscape), "Escape");
    EXPECT_EQ(webKeyName(kKeyLeft), "ArrowLeft");
    EXPECT_EQ(webKeyName(kKeyPageDown), "PageDown");
}

// Returns "" when the file cannot be opened, which callers must check. Binary mode keeps the line
// ends as they are stored.
std::string sourceFile(const char* name) {
    std::ifstream in(std::string(TICKPLAY_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's table and the manual page's KEYS section are the table's, word for word
// (tickplay-keytable --markdown and --man print them).
TEST(KeyTable, TheReadmeAndTheManualPageShowTheTable) {
    const std::string readme = sourceFile("README.md");
    ASSERT_FALSE(readme.empty());
    EXPECT_NE(readme.find(keyHelpMarkdown()), std::string::npos) << "README.md: the table is\n" << keyHelpMarkdown();
    const std::string man = sourceFile("dist/man/tickplay.1");
    ASSERT_FALSE(man.empty());
    EXPECT_NE(man.find(keyHelpManPage()), std::string::npos) << "tickplay.1: the section is\n" << keyHelpManPage();
}

TEST(KeyTable, ThePageModuleNamesEveryKeyAndLine) {
    const std::string js = keyModuleJavaScript();
    for (const KeyBinding& binding : keyBindings()) {
        for (int key : binding.keys) {
            if (key == kNoKey) break;
            const std::string name = webKeyName(key);
            // The match includes indentation, quotes, comma and newline, so a change to the layout
            // of the generated module fails here too.
            EXPECT_NE(js.find("  '" + name + "': '" + binding.name + "',\n"), std::string::npos) << name;
        }
        if (binding.keysShown != nullptr) {
            EXPECT_NE(js.find(std::string("{ keys: '") + binding.keysShown + "', what: '" + binding.what + "'"),
                      std::string::npos)
                << binding.keysShown;
        }
    }
    // Written out as literals: a changed step or gain limit has to be changed here as well.
    EXPECT_NE(js.find("export const SEEK_SECONDS = 10;"), std::string::npos);
    EXPECT_NE(js.find("export const GAIN_MIN_DB = -30;"), std::string::npos);
    EXPECT_NE(js.find("export function keyAction(key)"), std::string::npos);
}

}  // namespace
}  // namespace tickplay::cli
