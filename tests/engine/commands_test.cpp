// The command table (engine/replay/commands.h) against the replay: a command number the table says
// does nothing, and a parameter just outside a command's acting ranges, play exactly like an
// empty command slot, in a row and in an instrument script.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/mixer/block.h"
#include "engine/replay/commands.h"
#include "support/tiny_song.h"

namespace tickplay {
namespace {

using image::InstrumentDesc;
using image::Row;
using image::ScriptLine;

// Parameters a command ignores: any for a command that does nothing, else the values next to
// its ranges (and 0xFF) that no range holds.
std::vector<uint8_t> ignoredParams(const CommandInfo& info) {
    if (!info.acts()) return {0x00, 0x01, 0x55, 0xFF};
    std::vector<uint8_t> params;
    auto add = [&](int p) {
        if (p < 0 || p > 0xFF || info.actsWith(static_cast<uint32_t>(p))) return;
        if (std::find(params.begin(), params.end(), p) == params.end()) params.push_back(static_cast<uint8_t>(p));
    };
    for (int i = 0; i < info.rangeCount; ++i) {
        add(info.ranges[i].first - 1);
        add(info.ranges[i].last + 1);
    }
    add(0xFF);
    return params;
}

struct Probe {
    std::string name;
    bool script;  // in the instrument's script, else in row 0
    uint8_t command;
    uint8_t param;
};

std::vector<Probe> probes() {
    std::vector<Probe> list;
    for (int c = 0; c < 16; ++c) {
        const auto command = static_cast<uint8_t>(c);
        if (c != static_cast<int>(RowCommand::Extended)) {
            for (uint8_t p : ignoredParams(kRowCommands[c])) list.push_back({"Row", false, command, p});
        }
        for (uint8_t p : ignoredParams(kScriptCommands[c])) list.push_back({"Script", true, command, p});
        // Extended commands: the ranges are of the argument x.
        const CommandInfo& extended = kExtendedCommands[c];
        const std::vector<uint8_t> xs = extended.acts() ? ignoredParams(extended) : std::vector<uint8_t>{0x0, 0x1, 0xF};
        for (uint8_t x : xs) {
            if (x > 0xF) continue;
            list.push_back(
                {"Row", false, static_cast<uint8_t>(RowCommand::Extended), static_cast<uint8_t>(c << 4 | x)});
        }
    }
    for (Probe& p : list) {
        static const char kHex[] = "0123456789ABCDEF";
        p.name += std::string{kHex[p.command], kHex[p.param >> 4], kHex[p.param & 0xF]};
    }
    return list;
}

// A sawtooth note on row 0 and a few more rows, the probe's command in row 0 or in the second
// script entry. Format version 1, so that EF1 would act.
image::ModuleDesc probeModule(const Probe& probe, bool withCommand) {
    const uint8_t command = withCommand ? probe.command : 0;
    const uint8_t param = withCommand ? probe.param : 0;
    Row first{.note = 25, .instrument = 1};
    if (!probe.script) {
        first.command = command;
        first.param = param;
    }
    image::ModuleDesc desc =
        rowtest::moduleWithRows({first, Row{}, Row{.note = 30}, Row{}, Row{.note = 37, .instrument = 1}}, 8);
    desc.formatVersion = 1;
    InstrumentDesc saw;
    saw.name = "saw";
    saw.filterLow = 5;
    saw.filterHigh = 60;
    saw.script = {
        ScriptLine{.waveform = 2},
        ScriptLine{
            .note = 3, .command = probe.script ? command : uint8_t{0}, .param = probe.script ? param : uint8_t{0}},
        ScriptLine{.note = 5}};
    desc.instruments = {saw};
    return desc;
}

std::vector<uint8_t> render(const image::ModuleDesc& desc) {
    SongPtr song = rowtest::loadDesc(desc);
    std::vector<uint8_t> pcm(30 * kBlockBytes);
    for (int b = 0; b < 30 && song; ++b) renderBlock(song.get(), pcm.data() + b * kBlockBytes);
    return pcm;
}

class IgnoredCommand : public ::testing::TestWithParam<Probe> {};

TEST_P(IgnoredCommand, PlaysLikeAnEmptySlot) {
    const Probe& probe = GetParam();
    EXPECT_EQ(render(probeModule(probe, true)), render(probeModule(probe, false)));
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredCommand, ::testing::ValuesIn(probes()),
                         [](const ::testing::TestParamInfo<Probe>& each) { return each.param.name; });

// The probes see a sound at all: an acting command in the same place changes the blocks.
TEST(IgnoredCommand, AnActingCommandIsHeard) {
    const Probe volume{"RowC20", false, static_cast<uint8_t>(RowCommand::Volume), 0x20};
    const Probe scriptVolume{"ScriptC20", true, static_cast<uint8_t>(ScriptCommand::Volume), 0x20};
    EXPECT_NE(render(probeModule(volume, true)), render(probeModule(volume, false)));
    EXPECT_NE(render(probeModule(scriptVolume, true)), render(probeModule(scriptVolume, false)));
}

}  // namespace
}  // namespace tickplay
