// tickplay-fuzz-seeds: writes the seed corpus of the fuzz target, built with the image writer.
// One image per row command (and per extended command), per script command, per waveform and
// wave length, and images at the loader's limits and just past them. Every image is loaded
// once here and must be accepted or refused as its table entry says, so a seed that stops
// reaching the part of the engine it was written for fails the build instead of going stale.
//
//   tickplay-fuzz-seeds OUTDIR [VECTOR_DIR]
//
// OUTDIR is emptied and refilled. The *.hvl files of VECTOR_DIR (the reference songs of the
// tests) are copied in as further seeds.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/module/song.h"
#include "engine/replay/commands.h"
#include "engine/waves/wave_bank.h"
#include "tools/imagewriter/image_writer.h"

namespace fs = std::filesystem;
using namespace tickplay;
using namespace tickplay::image;

namespace {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
    bool accepted;  // what loadSong must do with it
};

std::vector<Seed> seeds;

void add(const std::string& name, const std::vector<uint8_t>& bytes, bool accepted = true) {
    seeds.push_back({name, bytes, accepted});
}
void add(const std::string& name, const ModuleDesc& desc, bool accepted = true) {
    add(name, writeImage(desc), accepted);
}

std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A plain sounding instrument: short attack and decay, a held level, a two-entry script that
// picks a waveform and moves the note.
InstrumentDesc plainInstrument(uint8_t waveform = 1, uint8_t waveLength = 3) {
    InstrumentDesc ins;
    ins.name = "plain";
    ins.waveLength = waveLength;
    ins.attackFrames = 2;
    ins.attackVolume = 64;
    ins.decayFrames = 4;
    ins.decayVolume = 40;
    ins.sustainFrames = 20;
    ins.releaseFrames = 8;
    ins.releaseVolume = 0;
    ins.script = {ScriptLine{.note = 1, .waveform = waveform}, ScriptLine{.note = 13}};
    return ins;
}

// An instrument that uses everything the frame update runs: vibrato, square and filter
// modulation (switched on by its script), a hard cut with release.
InstrumentDesc busyInstrument() {
    InstrumentDesc ins = plainInstrument(3, 4);
    ins.name = "busy";
    ins.vibratoDelay = 2;
    ins.vibratoSpeed = 9;
    ins.vibratoDepth = 5;
    ins.squareLow = 16;
    ins.squareHigh = 200;
    ins.squareSpeed = 1;
    ins.filterLow = 10;
    ins.filterHigh = 50;
    ins.filterSpeed = 2;
    ins.hardCutFrames = 2;
    ins.hardCutRelease = true;
    ins.scriptSpeed = 2;
    ins.script = {
        ScriptLine{.note = 1, .waveform = 3, .command = 4, .param = 0x11},
        ScriptLine{.note = 5, .command = 1, .param = 3},
        ScriptLine{.note = 1, .waveform = 1, .command = 7, .param = 0x8D},
        ScriptLine{.command = 5, .param = 1},
    };
    return ins;
}

// Four channels, 16-row tracks, four positions, two instruments; tracks 1..3 are filled by the
// caller. Position 3 transposes, so notes and the transpose both count.
ModuleDesc baseModule() {
    ModuleDesc d;
    d.title = "seed";
    d.trackLength = 16;
    d.stereoSeparation = 2;
    d.instruments = {plainInstrument(), busyInstrument()};
    d.tracks.resize(4);
    d.positions = {
        {{1, 0}, {2, 0}, {3, 0}, {0, 0}},
        {{2, 0}, {3, 0}, {1, 0}, {1, 12}},
        {{3, 0}, {1, 0}, {2, 0}, {2, -12}},
        {{1, 5}, {1, -5}, {3, 7}, {3, 0}},
    };
    return d;
}

// A track that plays the given (command, parameter) pairs, one per row, on notes with
// instruments, alternating between the two command slots; the next row after each command row
// has a note without an instrument, so portamento targets and re-latches are exercised.
std::vector<Row> commandTrack(uint8_t command, const std::vector<uint8_t>& params) {
    std::vector<Row> rows;
    uint8_t note = 13;
    for (size_t i = 0; i < params.size() && rows.size() + 2 <= 16; ++i) {
        Row r{.note = note, .instrument = static_cast<uint8_t>(1 + i % 2)};
        if (i % 2 == 0) {
            r.command = command;
            r.param = params[i];
        } else {
            r.command2 = command;
            r.param2 = params[i];
        }
        rows.push_back(r);
        rows.push_back(Row{.note = static_cast<uint8_t>(note + 7)});
        note = static_cast<uint8_t>(note % 48 + 5);
    }
    return rows;
}

// The parameters at the edges of a command's acting ranges, from the command table: first - 1,
// first, last and last + 1 of each range.
std::vector<uint8_t> rangeEdges(const CommandInfo& info) {
    std::vector<uint8_t> edges;
    for (int i = 0; i < info.rangeCount; ++i) {
        const ParamRange& r = info.ranges[i];
        for (int p : {r.first - 1, int{r.first}, int{r.last}, r.last + 1}) {
            if (p >= 0 && p <= 0xFF) edges.push_back(static_cast<uint8_t>(p));
        }
    }
    return edges;
}

void rowCommandSeeds() {
    // Parameters at the edges of each command's ranges.
    const std::vector<std::vector<uint8_t>> params = {
        {0x01, 0x15, 0x0A, 0x00},                    // 0 position hundreds
        {0x04, 0xFF, 0x01},                          // 1 portamento up
        {0x04, 0xFF, 0x01},                          // 2 portamento down
        {0x10, 0x00, 0xFF, 0x01},                    // 3 tone portamento
        {0x00, 0x20, 0x40, 0x41, 0x7F, 0x80, 0x3F},  // 4 filter position
        {0x12, 0xF0, 0x0F},                          // 5 tone portamento + volume slide
        {0x00, 0xFF},                                // 6 nothing
        {0x00, 0x7F, 0x80, 0xFF},                    // 7 pan
        {0x00, 0xFF},                                // 8 nothing
        {0x00, 0x24, 0xFF, 0x80},                    // 9 square width
        {0x0F, 0xF0, 0x33},                          // A volume slide
        {0x02, 0x00, 0x99, 0x1F},                    // B position jump
        {0x40, 0x41, 0x50, 0x90, 0xA0, 0xE0, 0xE1},  // C volume
        {0x00, 0x63, 0x64, 0xFF, 0x15},              // D pattern break
        {},                                          // E: below, one image per sub-command
        {0x03, 0x01, 0xFF, 0x00},                    // F tempo (0 stops the song)
    };
    constexpr auto kExtended = static_cast<uint8_t>(RowCommand::Extended);
    for (uint8_t c = 0; c < 16; ++c) {
        if (c == kExtended) continue;
        ModuleDesc d = baseModule();
        d.tracks[1] = commandTrack(c, params[c]);
        d.tracks[2] = commandTrack(c, {params[c].rbegin(), params[c].rend()});
        // A command with acting ranges also plays the edges of each range on track 3.
        const std::vector<uint8_t> edges = rangeEdges(kRowCommands[c]);
        if (!edges.empty()) d.tracks[3] = commandTrack(c, edges);
        add("row-cmd-" + hex(c, 1), d);
    }
    for (uint8_t x = 0; x < 16; ++x) {
        const uint8_t hi = static_cast<uint8_t>(x << 4);
        const std::vector<uint8_t> p = {static_cast<uint8_t>(hi | 1), static_cast<uint8_t>(hi | 3),
                                        static_cast<uint8_t>(hi | 0), static_cast<uint8_t>(hi | 0xF),
                                        static_cast<uint8_t>(hi | 5)};
        ModuleDesc d = baseModule();
        d.formatVersion = 1;  // EF1 acts only in modules of a later format version
        d.tracks[1] = commandTrack(kExtended, p);
        d.tracks[2] = commandTrack(kExtended, {p.rbegin(), p.rend()});
        // Both slots carry the same extended command on one row: the note-delay test walks both.
        d.tracks[3] = {Row{.note = 25,
                           .instrument = 2,
                           .command = kExtended,
                           .param = static_cast<uint8_t>(hi | 2),
                           .command2 = kExtended,
                           .param2 = static_cast<uint8_t>(hi | 4)}};
        add("row-cmd-E" + hex(x, 1), d);
    }
}

void scriptCommandSeeds() {
    const std::vector<std::vector<uint8_t>> params = {
        {0, 1, 32, 63, 64, 255},                           // 0 filter position
        {1, 0x10, 0xFF},                                   // 1 script slide up
        {1, 0x10, 0xFF},                                   // 2 script slide down
        {0, 36, 255, 1},                                   // 3 square width
        {0x00, 0x0F, 0xF0, 0x11, 0x1F, 0xF1},              // 4 modulation switches
        {0, 2, 200, 1},                                    // 5 jump
        {0, 0xFF},                                         // 6
        {0x81, 0x3C, 0x00, 0x3D, 0x80, 0xBD, 0x01, 0xBC},  // 7 ring modulation, triangle
        {0x81, 0x3C, 0x00, 0x3D, 0x80, 0xBD, 0x01, 0xBC},  // 8 ring modulation, sawtooth
        {0x00, 0x7F, 0x80, 0xFF},                          // 9 pan
        {0, 0xFF},                                         // A
        {0, 0xFF},                                         // B
        {0x40, 0x50, 0x90, 0x91, 0xA0, 0xE0, 0xE1, 0x41},  // C volumes
        {0, 0xFF},                                         // D
        {0, 0xFF},                                         // E
        {0, 1, 3, 0},                                      // F script speed
    };
    for (uint8_t c = 0; c < 16; ++c) {
        ModuleDesc d = baseModule();
        InstrumentDesc& ins = d.instruments[0];
        ins.name = "script " + hex(c, 1);
        ins.filterLow = 5;
        ins.filterHigh = 60;
        ins.squareLow = 8;
        ins.squareHigh = 120;
        ins.script.clear();
        // The handpicked parameters, then the edges of the command's acting ranges.
        std::vector<uint8_t> p = params[c];
        for (uint8_t edge : rangeEdges(kScriptCommands[c])) p.push_back(edge);
        for (size_t i = 0; i < p.size(); ++i) {
            ScriptLine s;
            s.waveform = static_cast<uint8_t>(i % 5);  // keep, triangle, sawtooth, square, noise
            s.note = static_cast<uint8_t>(i * 7 % 64);
            s.fixed = i % 3 == 2;
            if (i % 2 == 0) {
                s.command = c;
                s.param = p[i];
            } else {
                s.command2 = c;
                s.param2 = p[i];
            }
            ins.script.push_back(s);
        }
        ins.scriptSpeed = static_cast<uint8_t>(c % 3);
        d.tracks[1] = {Row{.note = 25, .instrument = 1},
                       Row{},
                       Row{},
                       Row{.note = 30},
                       Row{.instrument = 1},
                       Row{.note = 37, .instrument = 1, .command = 0x4, .param = 0x14}};
        d.tracks[2] = {Row{.note = 1, .instrument = 1, .command = 0x9, .param = 0x40},
                       Row{.note = 60, .instrument = 2}};
        d.tracks[3] = {Row{.note = 49, .instrument = 1, .command = 0xE, .param = 0xC2}};
        add("script-cmd-" + hex(c, 1), d);
    }
}

void waveformSeeds() {
    for (uint8_t w = 1; w <= 4; ++w) {
        for (uint8_t len = 0; len <= 5; ++len) {
            ModuleDesc d = baseModule();
            InstrumentDesc& ins = d.instruments[0];
            ins.waveLength = len;
            ins.squareLow = 1;
            ins.squareHigh = 255;
            ins.squareSpeed = 0;
            ins.filterLow = 1;
            ins.filterHigh = 63;
            ins.filterSpeed = static_cast<uint8_t>(len * 3);
            ins.script = {
                ScriptLine{.note = 1, .waveform = w, .command = 4, .param = 0x11},
                ScriptLine{.command = 8, .param = 0x85, .command2 = 3, .param2 = 64},
                ScriptLine{.note = 50, .fixed = true, .command = 0, .param = 1},
                ScriptLine{.command = 0, .param = 63, .command2 = 7, .param2 = 0x3C},
                ScriptLine{.command = 5, .param = 1},
            };
            d.tracks[1] = {Row{.note = 13, .instrument = 1}, Row{}, Row{}, Row{.note = 60},
                           Row{.note = 1, .instrument = 1, .command = 0x4, .param = 0x41}};
            d.tracks[2] = {Row{.note = 37, .instrument = 1, .command = 0x4, .param = 0x7F}};
            add("wave-" + std::to_string(w) + "-len" + std::to_string(len), d);
        }
    }
}

// A one-row module of n channels that plays instrument 1 on every channel.
ModuleDesc tinyModule(uint8_t channels = 4) {
    ModuleDesc d;
    d.title = "tiny";
    d.channels = channels;
    d.trackLength = 1;
    d.instruments = {plainInstrument()};
    d.tracks = {{}, {Row{.note = 25, .instrument = 1}}};
    d.positions = {std::vector<PositionChannel>(channels, PositionChannel{1, 0})};
    return d;
}

void limitSeeds() {
    {  // 1000 positions of one-row tracks at tempo 1 (accepted), 1001 (refused)
        ModuleDesc d = tinyModule();
        d.tracks = {{},
                    {Row{.note = 25, .instrument = 1, .command = 0xF, .param = 1}},
                    {Row{.note = 37, .instrument = 1, .command = 0xF, .param = 1}}};
        d.positions.clear();
        for (int p = 0; p < 1000; ++p) {
            const uint8_t t = static_cast<uint8_t>(1 + p % 2);
            d.positions.push_back({{t, static_cast<int8_t>(p % 24 - 12)}, {0, 0}, {t, 0}, {0, 0}});
        }
        d.restartPosition = 999;
        add("limit-positions-1000", d);
        d.positions.push_back(d.positions.back());
        add("limit-positions-1001", d, false);
    }
    {  // 64 rows (accepted), 65 (refused), 0 (refused)
        ModuleDesc d = tinyModule();
        d.trackLength = 64;
        d.tracks[1].assign(64, Row{});
        for (size_t r = 0; r < 64; r += 3)
            d.tracks[1][r] = Row{.note = static_cast<uint8_t>(1 + r % 60), .instrument = 1};
        d.tracks[1][63] = Row{.note = 60, .instrument = 1, .command = 0xD, .param = 0x63};
        add("limit-rows-64", d);
        d.trackLength = 65;
        add("limit-rows-65", d, false);
        ModuleDesc z = tinyModule();
        z.trackLength = 0;
        z.tracks = {{}, {}};
        add("limit-rows-0", z, false);
    }
    {  // 64 instruments (accepted), 65 (refused); rows name instruments past the count too
        ModuleDesc d = tinyModule();
        d.trackLength = 8;
        d.instruments.clear();
        for (int i = 0; i < 64; ++i) {
            InstrumentDesc ins = i % 2 ? busyInstrument()
                                       : plainInstrument(static_cast<uint8_t>(1 + i % 4), static_cast<uint8_t>(i % 6));
            ins.name = "instrument " + hex(static_cast<unsigned>(i + 1), 2);
            d.instruments.push_back(ins);
        }
        d.tracks[1].clear();
        for (uint8_t r = 0; r < 8; ++r)
            d.tracks[1].push_back(
                Row{.note = static_cast<uint8_t>(10 + r), .instrument = static_cast<uint8_t>(r * 9 + 1)});
        d.tracks[1][7].instrument = 255;
        add("limit-instruments-64", d);
        d.instruments.push_back(plainInstrument());
        add("limit-instruments-65", d, false);
    }
    {  // 16 channels (accepted), 17 (refused), 4 channels at stereo separation 4
        ModuleDesc d = tinyModule(16);
        d.stereoSeparation = 4;
        add("limit-channels-16", d);
        add("limit-channels-17", tinyModule(17), false);
        ModuleDesc four = tinyModule(4);
        four.stereoSeparation = 4;
        add("limit-channels-4", four);
    }
    for (uint8_t s = 0; s <= 5; ++s) {  // stereo separation 0..4 (accepted), 5 (refused)
        ModuleDesc d = tinyModule();
        d.stereoSeparation = s;
        add("limit-separation-" + std::to_string(s), d, s <= 4);
    }
    for (uint8_t m = 1; m <= 4; ++m) {  // speed multipliers; 4 leaves two frames per block unrendered
        ModuleDesc d = baseModule();
        d.speedMultiplier = m;
        d.tracks[1] = commandTrack(0xF, {0x01, 0x02});
        add("limit-speed-" + std::to_string(m), d);
    }
    for (int gain : {0, 100, 255}) {  // mix gain percent: 0, unity, the largest (652 / 256)
        ModuleDesc d = tinyModule(16);
        d.mixGain = static_cast<uint8_t>(gain);
        d.instruments[0].volume = 64;
        add("limit-gain-" + std::to_string(gain), d);
    }
    {  // 256 tracks: track 0 stored and not stored; a position naming a missing track (refused)
        ModuleDesc d = tinyModule();
        d.tracks.assign(256, {Row{.note = 30, .instrument = 1}});
        for (int p = 0; p < 64; ++p)
            d.positions.push_back(
                {{static_cast<uint8_t>(p * 4), 0}, {static_cast<uint8_t>(255 - p), 0}, {0, 0}, {255, 0}});
        d.omitEmptyTrack0 = false;
        add("limit-tracks-256", d);
        d.tracks[0].clear();
        d.omitEmptyTrack0 = true;
        add("limit-tracks-256-track0-omitted", d);
        ModuleDesc bad = tinyModule();
        bad.positions[0][2].track = 2;
        add("limit-track-missing", bad, false);
        ModuleDesc only0 = tinyModule();  // only track 0, not stored: instruments follow the positions
        only0.tracks.clear();
        only0.positions = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
        add("limit-tracks-only-empty-track0", only0);
    }
    {  // 255 script entries, every script command on the way, jumping back at the end
        ModuleDesc d = tinyModule();
        d.instruments[0].scriptSpeed = 0;
        d.instruments[0].script.clear();
        for (int e = 0; e < 255; ++e) {
            d.instruments[0].script.push_back(ScriptLine{.note = static_cast<uint8_t>(e % 64),
                                                         .fixed = e % 5 == 0,
                                                         .waveform = static_cast<uint8_t>(e % 5),
                                                         .command = static_cast<uint8_t>(e % 16),
                                                         .param = static_cast<uint8_t>(e * 37),
                                                         .command2 = static_cast<uint8_t>((e / 16) % 16),
                                                         .param2 = static_cast<uint8_t>(e * 11)});
        }
        d.instruments[0].script.back() = ScriptLine{.command = 5, .param = 0};
        add("limit-script-255", d);
    }
    {  // 255 subsongs (accepted), a subsong starting past the positions (refused)
        ModuleDesc d = baseModule();
        for (int s = 0; s < 255; ++s) d.subsongs.push_back(static_cast<uint16_t>(s % 4));
        add("limit-subsongs-255", d);
        d.subsongs.back() = 4;
        add("limit-subsong-past-end", d, false);
    }
    {  // restart positions: at the end, past it (clamped), at the 10-bit field's top
        for (int restart : {3, 4, 1023}) {
            ModuleDesc d = baseModule();
            d.restartPosition = static_cast<uint16_t>(restart);
            d.tracks[1] = {Row{.note = 1, .instrument = 1, .command = 0xF, .param = 1}};
            d.trackLength = 1;
            add("limit-restart-" + std::to_string(restart), d);
        }
    }
    {  // notes: 60 (accepted), 61 (refused); wave length 5 / 6; script waveform 4 / 5
        ModuleDesc d = tinyModule();
        d.tracks[1][0].note = 60;
        add("limit-note-60", d);
        d.tracks[1][0].note = 61;
        add("limit-note-61", d, false);
        ModuleDesc w = tinyModule();
        w.instruments[0].waveLength = 5;
        add("limit-wavelength-5", w);
        w.instruments[0].waveLength = 6;
        add("limit-wavelength-6", w, false);
        ModuleDesc s = tinyModule();
        s.instruments[0].script[0].waveform = 4;
        add("limit-script-waveform-4", s);
        s.instruments[0].script[0].waveform = 5;
        add("limit-script-waveform-5", s, false);
    }
    {  // names: a title of 200 bytes, names missing after the title, a last name without its NUL
        ModuleDesc d = tinyModule();
        d.title.assign(200, 'T');
        d.instruments.push_back(plainInstrument());
        d.instruments[0].name.assign(150, 'a');
        d.instruments[1].name = "last";
        std::vector<uint8_t> bytes = writeImage(d);
        add("limit-long-names", bytes);
        bytes.pop_back();
        add("limit-last-name-unterminated", bytes);
        bytes.resize(bytes.size() - 4 - 151);
        add("limit-names-missing", bytes);
        bytes.resize(bytes.size() - 201);  // the name block lies wholly past the end
        add("limit-no-name-block", bytes);
    }
    {  // truncations of a small image: header only, inside the positions, inside a row, inside
        // an instrument header, inside a script entry
        const std::vector<uint8_t> full = writeImage(tinyModule());
        add("trunc-empty", std::vector<uint8_t>{}, false);
        add("trunc-header", {full.begin(), full.begin() + 16}, false);
        add("trunc-15", {full.begin(), full.begin() + 15}, false);
        for (size_t cut : {20u, 26u, 30u, 50u, 60u}) {
            if (cut < full.size()) add("trunc-" + std::to_string(cut), {full.data(), full.data() + cut}, false);
        }
    }
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tickplay-fuzz-seeds OUTDIR [VECTOR_DIR]\n");
        return 2;
    }
    rowCommandSeeds();
    scriptCommandSeeds();
    waveformSeeds();
    limitSeeds();

    const fs::path outDir(argv[1]);
    std::error_code ec;
    fs::remove_all(outDir, ec);
    fs::create_directories(outDir, ec);
    if (ec) {
        std::fprintf(stderr, "tickplay-fuzz-seeds: %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    int wrong = 0;
    for (const Seed& seed : seeds) {
        LoadError error = LoadError::None;
        Song* song = loadSong(seed.bytes, kOutputRate, &error);
        const bool accepted = song != nullptr;
        freeSong(song);
        if (accepted != seed.accepted) {
            std::fprintf(stderr, "tickplay-fuzz-seeds: %s: %s, expected %s\n", seed.name.c_str(),
                         accepted ? "accepted" : loadErrorText(error), seed.accepted ? "accepted" : "refused");
            ++wrong;
        }
        if (!writeFile(outDir / (seed.name + ".hvl"), seed.bytes)) {
            std::fprintf(stderr, "tickplay-fuzz-seeds: %s: cannot write\n", seed.name.c_str());
            return 1;
        }
    }
    size_t copied = 0;
    if (argc == 3) {
        for (const auto& entry : fs::directory_iterator(argv[2], ec)) {
            if (entry.path().extension() != ".hvl") continue;
            fs::copy_file(entry.path(), outDir / ("vector-" + entry.path().filename().string()),
                          fs::copy_options::overwrite_existing, ec);
            if (ec) break;
            ++copied;
        }
        if (ec) {
            std::fprintf(stderr, "tickplay-fuzz-seeds: %s: %s\n", argv[2], ec.message().c_str());
            return 1;
        }
    }
    if (wrong != 0) return 1;
    std::printf("%zu seeds written, %zu reference songs copied\n", seeds.size(), copied);
    return 0;
}
