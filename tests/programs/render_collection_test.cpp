// tickplay-render's collection mode end to end: many inputs into a folder or a template, the
// formats read back by decoders and tag readers that are not ours (libsndfile, flac, Python's
// mutagen from Debian), the rate converter, the loudness meter, stems, --info --json, a stop in
// the middle of a batch. The songs are made with the image writer and kept short.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay {
namespace {

namespace fs = std::filesystem;

// Runs the built tickplay-render as a child process and judges it by exit code, standard error and
// the files it leaves. toneSong and partsSong build module images, the Collection fixture writes
// them into its own temporary directory and starts the program there, and the helpers below turn
// the results into samples, levels, frequencies or tag text. The yardstick in many tests is the
// program's own single-output form: a file made by a batch or by --stems must hold the same bytes
// or samples as one rendered alone. gtest builds a new fixture for each test, so tests share no
// files, but within a test the order of renders matters.
const std::string kRender = std::string(TICKPLAY_BINARY_DIR) + "/tickplay-render";
const std::string kCarried = std::string(TICKPLAY_BINARY_DIR) + "/song.hvl";
const std::string kVectors = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors";
// Debian's own Python, whose python3-mutagen reads the tags (another python3 may come first on PATH).
const std::string kDebianPython = "/usr/bin/python3";
constexpr double kRunSeconds = 120;
// At 44100 Hz this is 20 ms, so 50 blocks make a second. The -b counts below read as times: 150 is
// 3 s, 220 is 4.4 s, 500 is 10 s.
constexpr uint32_t kFramesPerBlock = 882;

// ---- Songs ----

// One instrument held on one note from row 0 for as long as the song lasts: a steady tone of
// `waveform` (1 triangle, 3 square) on channel 1, the other channels silent.
std::vector<uint8_t> toneSong(uint8_t waveform, uint8_t note, const std::string& title = "tone") {
    image::ModuleDesc d;
    d.title = title;
    d.channels = 4;
    d.trackLength = 64;
    // Track 0 stays empty, and the single position names track 1 for its one listed channel, so
    // just one row in the whole song carries a note.
    d.tracks = {{}, {image::Row{.note = note, .instrument = 1}}};
    d.positions = {{{1, 0}}};
    image::InstrumentDesc in;
    in.name = "tone";
    in.waveLength = 5;
    in.attackFrames = 1;
    // Attack and decay aim at the same volume, so the level does not move once the one-frame
    // attack is over. The RMS and loudness tests measure a later stretch and rely on that
    // steadiness.
    in.attackVolume = 48;
    in.decayFrames = 1;
    in.decayVolume = 48;
    in.sustainFrames = 255;
    in.script = {image::ScriptLine{.waveform = waveform}};
    d.instruments = {in};
    return image::writeImage(d);
}

// `channels` channels each playing its own instrument and notes, `speedMultiplier` ticks a block
// (4 leaves two silent frames at the end of each block), ring modulation on one instrument.
std::vector<uint8_t> partsSong(uint8_t channels, uint8_t speedMultiplier, const std::string& title = "parts") {
    image::ModuleDesc d;
    d.title = title;
    d.channels = channels;
    // With 882 frames in a block, 4 ticks get 220 whole frames each: 880 are filled and 2 are left
    // over. 1, 2 and 3 divide 882 evenly (882, 441, 294), so only 4 reaches that edge.
    d.speedMultiplier = speedMultiplier;
    d.trackLength = 16;
    d.mixGain = 50;
    d.stereoSeparation = 2;
    // An empty track 0 comes first, so channel c, counted from 0, plays track c + 1.
    d.tracks.push_back({});
    std::vector<image::PositionChannel> position;
    for (uint8_t c = 0; c < channels; ++c) {
        std::vector<image::Row> rows(16);
        // Four notes per track, on rows 0, 4, 8 and 12. The remainder keeps notes within 13 to 48
        // for any channel count: channel index 15 at row 12 gives 13 + (75 + 12) % 36 = 13 + 15 =
        // 28. Instruments go round 1, 2, 3, so three channels already use all of them and
        // neighbours differ, which makes a mixed-up stem show.
        for (uint8_t r = 0; r < 16; r += 4)
            rows[r] = image::Row{.note = static_cast<uint8_t>(13 + (c * 5 + r) % 36), .instrument = uint8_t(1 + c % 3)};
        d.tracks.push_back(rows);
        position.push_back({static_cast<uint8_t>(c + 1), 0});
    }
    d.positions = {position};
    image::InstrumentDesc saw;
    saw.name = "saw";
    saw.script = {image::ScriptLine{.waveform = 2}};
    image::InstrumentDesc square;
    square.name = "square";
    square.squareLow = 8;
    square.squareHigh = 60;
    square.squareSpeed = 1;
    square.script = {image::ScriptLine{.waveform = 3, .command = 4, .param = 0x01}};
    image::InstrumentDesc ring;
    ring.name = "ring";
    ring.script = {image::ScriptLine{.waveform = 1, .command = 7, .param = 0x8D}};
    d.instruments = {saw, square, ring};
    return image::writeImage(d);
}

// Files are written and compared as std::string, which holds zero bytes like any others because
// the length comes from the iterators.
std::string bytesText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- Running the program, reading what it wrote ----

class Collection : public ::testing::Test {
protected:
    // Runs with the fixture's directory as working directory, so arguments such as "mods" or "out"
    // mean folders inside it and messages carry those short relative names. args is taken by value
    // because the program's path is put in front of it.
    test::ProcessResult render(std::vector<std::string> args,
                               std::vector<std::pair<std::string, std::string>> env = {}) const {
        test::ProcessOptions options;
        args.insert(args.begin(), kRender);
        options.args = std::move(args);
        options.environment = std::move(env);
        options.workingDirectory = dir_.path();
        return test::runProcess(options, kRunSeconds);
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // Makes the parent folders first, so a name like "mods/deep/er/b.hvl" needs no
        // preparation. The full path is returned for use as an argument.
        fs::create_directories(fs::path(file(name)).parent_path());
        EXPECT_TRUE(test::writeWholeFile(file(name), bytesText(bytes)));
        return file(name);
    }
    std::string read(const std::string& name) const {
        std::string bytes;
        test::readWholeFile(file(name), &bytes);
        return bytes;
    }

    // The single form's WAV of a module, its sound data only.
    std::string referencePcm(const std::string& module, std::vector<std::string> options = {}) const {
        // The caller's options come first, then -q, the module and the output. Failures are
        // reported with EXPECT, since ASSERT cannot be used in a function that returns a value;
        // the calling test goes on and then compares what came back.
        options.push_back("-q");
        options.push_back(module);
        options.push_back(file("reference.wav"));
        const test::ProcessResult r = render(options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const test::WavFile wav = test::readWav(file("reference.wav"));
        EXPECT_TRUE(wav.valid) << wav.problem;
        // Removed so that the next call reads a file of its own making and tests that list the
        // directory never meet it.
        fs::remove(file("reference.wav"));
        return wav.samples;
    }

    // Files under the directory, relative paths, sorted.
    std::vector<std::string> filesUnder(const std::string& name) const {
        // Directory iteration has no defined order, so the sort is what lets callers compare the
        // list with a fixed one. Only regular files are listed, not folders. A folder that does
        // not exist makes the iterator throw, which ends the test as a failure instead of giving
        // an empty list.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(file(name))) {
            if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), file(name)).string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir_;
};

// Samples decoded by libsndfile, interleaved stereo.
struct Decoded {
    bool ok = false;
    int rate = 0;
    std::vector<float> samples;
    // Two samples, left and right, make one frame. decode refuses files that are not stereo, so
    // the division holds for whatever it returns.
    size_t frames() const { return samples.size() / 2; }
};

Decoded decode(const std::string& path) {
    // ok stays false, and the samples empty, when libsndfile cannot open the file or it is not
    // stereo. Callers check ok before they measure anything.
    Decoded d;
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (sf == nullptr || info.channels != 2) {
        if (sf != nullptr) sf_close(sf);
        return d;
    }
    std::vector<float> piece(4096 * 2);
    // sf_readf_float counts in frames, not samples, hence the buffer of 4096 * 2 floats and the
    // got * 2 when appending. The last piece is normally shorter than 4096.
    for (sf_count_t got; (got = sf_readf_float(sf, piece.data(), 4096)) > 0;)
        d.samples.insert(d.samples.end(), piece.begin(), piece.begin() + got * 2);
    sf_close(sf);
    d.ok = true;
    d.rate = info.samplerate;
    return d;
}

std::vector<int16_t> pcmSamples(const std::string& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    // WAV samples are little-endian: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF gives -1. Each
    // char goes through uint8_t first, because a negative char would otherwise spread its sign
    // bits over the high byte.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
    return s;
}

// 16-bit samples of a FLAC file through libsndfile (exact: 16-bit FLAC is integers).
std::vector<int16_t> flacSamples(const std::string& path) {
    std::vector<int16_t> s;
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives an empty vector, which then fails the caller's comparison with the
    // samples of a real render.
    if (sf == nullptr) return s;
    std::vector<short> piece(4096 * 2);
    for (sf_count_t got; (got = sf_readf_short(sf, piece.data(), 4096)) > 0;)
        s.insert(s.end(), piece.begin(), piece.begin() + got * 2);
    sf_close(sf);
    return s;
}

double rmsDecibels(const std::vector<float>& samples, size_t from, size_t to) {
    // from and to count single samples, not frames, and both channels go into one mean. A
    // full-scale square wave gives 0 dB; a constant 0.5 gives 10 * log10(0.25) = -6.02 dB. The
    // range must not be empty, and pure silence gives minus infinity.
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return 10 * std::log10(sum / double(to - from));
}

std::vector<float> asFloats(const std::vector<int16_t>& pcm) {
    std::vector<float> f(pcm.size());
    // Dividing by 32768 puts -32768 at exactly -1.0, the scale libsndfile uses when it reads
    // 16-bit files as floats, so levels from here and from decode can be compared directly.
    for (size_t i = 0; i < pcm.size(); ++i) f[i] = float(pcm[i]) / 32768.0f;
    return f;
}

// Upward zero crossings of the left channel per second, between two frames, interpolated. A
// crossing counts only after the wave was well below zero: the converter's ripple on a step of
// the wave crosses zero too.
double toneFrequency(const std::vector<float>& samples, double rate, size_t fromFrame, size_t toFrame) {
    // The threshold follows the peak of the stretch itself, so the result does not depend on
    // volume. For silence the peak is 0, nothing is ever below the threshold, and the function
    // returns 0.
    float peak = 0;
    for (size_t f = fromFrame; f < toFrame; ++f) peak = std::max(peak, std::fabs(samples[2 * f]));
    const float below = -0.25f * peak;
    double first = -1, last = -1;
    int crossings = 0;
    bool armed = false;
    for (size_t f = fromFrame + 1; f < toFrame; ++f) {
        const double a = samples[2 * (f - 1)], b = samples[2 * f];
        if (a < below) armed = true;
        // Disarming at once means that one rise through zero counts once, however often ripple
        // recrosses it, until the wave has been under a quarter of its peak again.
        if (armed && a < 0 && b >= 0) {
            armed = false;
            // The crossing is placed on the straight line between the two samples: a = -0.2 and b
            // = 0.6 give -0.2 / -0.8 = 0.25, a quarter of a frame after f - 1.
            const double at = double(f - 1) + a / (a - b);
            if (first < 0) {
                first = at;
            } else {
                // The first crossing only starts the clock, so the count is of whole periods
                // between first and last. Crossings at frames 100, 200 and 300 are 2 periods in
                // 200 frames, which is 441 Hz at 44100. Fewer than two crossings return 0.
                ++crossings;
            }
            last = at;
        }
    }
    return crossings > 0 ? crossings / ((last - first) / rate) : 0;
}

// The program's --json lines, each an object of flat fields: "key" -> text as written.
std::vector<std::map<std::string, std::string>> jsonFields(const std::string& out) {
    std::vector<std::map<std::string, std::string>> lines;
    size_t at = 0;
    // Each object must end in a newline to be seen; text after the last newline is left out.
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        std::map<std::string, std::string> fields;
        for (size_t k = line.find('"'); k != std::string::npos; k = line.find('"', k)) {
            const size_t keyEnd = line.find('"', k + 1);
            // A quoted word that is not directly followed by a colon ends the line's scan. This
            // reads the flat numbers and plain words the tests ask for; the test with awkward
            // bytes in its names gives the output to Python's json instead.
            if (keyEnd == std::string::npos || keyEnd + 1 >= line.size() || line[keyEnd + 1] != ':') break;
            const std::string key = line.substr(k + 1, keyEnd - k - 1);
            size_t valueEnd = keyEnd + 2;
            if (line[valueEnd] == '"') {
                // The value runs to just past its closing quote, so the quotes are still on it
                // here and come off below. For {"gain_db":-3.50,"format":"wav"} the fields become
                // -3.50 and wav.
                valueEnd = line.find('"', valueEnd + 1) + 1;
            } else {
                while (valueEnd < line.size() && line[valueEnd] != ',' && line[valueEnd] != '}') ++valueEnd;
            }
            std::string value = line.substr(keyEnd + 2, valueEnd - keyEnd - 2);
            if (!value.empty() && value[0] == '"') value = value.substr(1, value.size() - 2);
            fields[key] = value;
            // Going on from the end of the value keeps a quoted value from being taken for the
            // next key.
            k = valueEnd;
        }
        lines.push_back(fields);
    }
    return lines;
}

// The tags of a file as mutagen reads them, "KEY=value" a line (keys upper-case).
std::string mutagenTags(const std::string& path) {
    test::ProcessOptions options;
    // mutagen recognises the format by itself but gives two kinds of tags. ID3, as in MP3, has
    // getall and holds frames: TIT2 is the title, and each TXXX carries its own name in desc. FLAC
    // and Opus hold Vorbis comments, a list of values per key, of which the first is printed. Both
    // come out as KEY=value lines, so tagValue needs no knowledge of the format.
    options.args = {kDebianPython, "-c",
                    "import sys, mutagen\n"
                    "f = mutagen.File(sys.argv[1])\n"
                    "tags = f.tags\n"
                    "if hasattr(tags, 'getall'):\n"
                    "    for frame in tags.values():\n"
                    "        if frame.FrameID == 'TXXX': print(frame.desc.upper() + '=' + str(frame.text[0]))\n"
                    "        elif frame.FrameID == 'TIT2': print('TITLE=' + str(frame.text[0]))\n"
                    "else:\n"
                    "    for k, v in tags.items(): print(k.upper() + '=' + v[0] if isinstance(v, list) else v)\n"
                    "print('LENGTH=%.3f' % f.info.length)\n",
                    path};
    const test::ProcessResult r = test::runProcess(options, kRunSeconds);
    EXPECT_EQ(r.exitCode, 0) << "mutagen (python3-mutagen, .ci/run installs it): " << r.err;
    return r.out;
}

std::string tagValue(const std::string& tags, const std::string& key) {
    // The equals sign belongs to the prefix, so asking for TITLE does not match a longer key that
    // starts the same way. The first matching line wins. A missing key returns "(none)", which a
    // test can tell from a tag that is there but empty.
    const std::string start = key + "=";
    for (size_t at = 0; at < tags.size();) {
        const size_t end = tags.find('\n', at);
        const std::string line = tags.substr(at, end - at);
        if (line.rfind(start, 0) == 0) return line.substr(start.size());
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "(none)";
}

// ---- FLAC is the WAV ----

TEST_F(Collection, FlacDecodesToTheWavForTheVectorsAndTheCarriedSong) {
    fs::create_directories(file("mods"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kVectors)) {
        if (entry.path().extension() != ".hvl") continue;
        fs::copy_file(entry.path(), file("mods/" + entry.path().filename().string()));
        names.push_back(entry.path().stem().string());
    }
    fs::copy_file(kCarried, file("mods/song.hvl"));
    names.push_back("song");
    // More than two names means that at least two vectors were found besides the song; an empty
    // vectors folder would otherwise let the test pass on the song alone.
    ASSERT_GT(names.size(), 2u);
    const test::ProcessResult r = render({"-q", "-j", "4", "--format", "flac", "mods", "-o", "flac"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : names) {
        // Each module is rendered again by itself as WAV and compared sample by sample. FLAC is
        // lossless, so no tolerance is allowed.
        const std::vector<int16_t> wav = pcmSamples(referencePcm(file("mods/" + name + ".hvl")));
        EXPECT_EQ(flacSamples(file("flac/" + name + ".flac")), wav) << name;
    }
    // Debian's flac checks the stream, the MD5 of its samples included.
    test::ProcessOptions check;
    check.args = {"/usr/bin/flac", "--test", "--silent", file("flac/song.flac")};
    const test::ProcessResult tested = test::runProcess(check, kRunSeconds);
    EXPECT_EQ(tested.exitCode, 0) << "flac (.ci/run installs it): " << tested.err;
}

// FLAC into a pipe, where nothing can be written over: the samples are all there and libFLAC's
// reader takes the stream; a reader that goes away ends the program quietly, by SIGPIPE.
TEST_F(Collection, FlacThroughAPipeAndAReaderThatGoesAway) {
    const std::string module = write("m.hvl", partsSong(6, 2));
    const std::vector<int16_t> wav = pcmSamples(referencePcm(module, {"--loops", "3"}));
    test::ProcessOptions piped;
    // bash -c puts the first argument after the script into $0, so the program's path arrives
    // without being quoted into the script. With "-" as output the FLAC stream goes to standard
    // output, and cat makes that a real pipe rather than a file that could be rewound.
    piped.args = {"/bin/bash", "-c", "\"$0\" -q --loops 3 --format flac m.hvl - | cat >piped.flac", kRender};
    piped.workingDirectory = dir_.path();
    ASSERT_EQ(test::runProcess(piped, kRunSeconds).exitCode, 0);
    EXPECT_EQ(flacSamples(file("piped.flac")), wav);
    test::ProcessOptions cut;
    // head leaves after 100 bytes while 300 loops still have sound to write, so a later write
    // meets a closed pipe. bash reports a child killed by a signal as 128 plus its number, 141 for
    // SIGPIPE on Linux, and PIPESTATUS[0] picks the program's status instead of head's. There is
    // no -q here, so an empty err.txt shows that the program itself stayed silent.
    cut.args = {"/bin/bash", "-c",
                "\"$0\" --loops 300 --format flac m.hvl - 2>err.txt | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}",
                kRender};
    cut.workingDirectory = dir_.path();
    EXPECT_EQ(test::runProcess(cut, kRunSeconds).exitCode, 128 + SIGPIPE);
    EXPECT_EQ(read("err.txt"), "");
}

// ---- Lossy formats, tags and gain tags ----

TEST_F(Collection, OpusAndMp3KeepTheLengthAndLevelAndEveryFormatCarriesItsTags) {
    // Ten seconds of the carried song: a codec's level is compared on music, not on the bare
    // aliased waves of a test song, whose energy above 20 kHz Opus leaves out.
    const std::string module = file("tune.hvl");
    fs::copy_file(kCarried, module);
    const std::vector<float> wav = asFloats(pcmSamples(referencePcm(module, {"-b", "500"})));
    const size_t frames = wav.size() / 2;
    const double level = rmsDecibels(wav, 0, wav.size());
    for (const char* format : {"flac", "opus", "mp3"}) {
        SCOPED_TRACE(format);
        const test::ProcessResult r =
            render({"-q", "-b", "500", "--loudness", "--json", "--format", format, module, "-o", "out"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string path = file(std::string("out/tune.") + format);
        const auto json = jsonFields(r.out);
        ASSERT_EQ(json.size(), 1u) << r.out;
        // A wide plausibility range only. The exact use of this number is checked further down,
        // where the gain tags must follow from it.
        const double lufs = std::atof(json[0].at("loudness_lufs").c_str());
        EXPECT_LT(lufs, -3);
        EXPECT_GT(lufs, -40);
        const Decoded d = decode(path);
        ASSERT_TRUE(d.ok) << path;
        if (std::string(format) == "opus") {
            EXPECT_EQ(d.rate, 48000);
            // The division rounds up: 500 blocks are 441000 frames, and 441000 * 48000 / 44100 is
            // exactly 480000; any remainder would add one more frame. The 960 allowed on either
            // side are 20 ms at 48000 Hz.
            const size_t expected = (frames * 48000 + 44099) / 44100;
            EXPECT_NEAR(double(d.frames()), double(expected), 960) << "beyond one Opus frame of padding";
        } else {
            EXPECT_EQ(d.rate, 44100);
            // 1152 frames is the size of one MPEG-1 Layer III frame, the unit in which an MP3
            // grows or shrinks.
            EXPECT_GE(d.frames(), frames - 1152);
            EXPECT_LE(d.frames(), frames + 2 * 1152) << "beyond the MP3 encoder's delay and padding";
        }
        // The level of the middle, away from the codec's edges.
        const size_t from = d.samples.size() / 4, to = d.samples.size() * 3 / 4;
        EXPECT_NEAR(rmsDecibels(d.samples, from, to), level, 0.5);
        const std::string tags = mutagenTags(path);
        EXPECT_EQ(tagValue(tags, "TITLE"), "Tickwater Lanterns") << tags;
        EXPECT_EQ(tagValue(tags, "TICKPLAY_MODULE"), "tune.hvl") << tags;
        EXPECT_EQ(tagValue(tags, "TICKPLAY_SUBSONG"), "0") << tags;
        if (std::string(format) == "opus") {
            // Opus stores the gain as a whole number of 1/256 dB relative to -23 LUFS. For a
            // loudness of -14 the gain is -9 dB, so the tag reads -2304, and -2304 / 256 = -9.
            const int q78 = std::atoi(tagValue(tags, "R128_TRACK_GAIN").c_str());
            EXPECT_NEAR(q78 / 256.0, -23 - lufs, 0.01) << tags;
        } else {
            char gain[32];
            // ReplayGain aims at -18 LUFS and is compared as text, so the sign, the two decimals
            // and the unit must all match: a loudness of -14 gives "-4.00 dB".
            std::snprintf(gain, sizeof gain, "%+.2f dB", -18 - lufs);
            EXPECT_EQ(tagValue(tags, "REPLAYGAIN_TRACK_GAIN"), gain) << tags;
            EXPECT_NE(tagValue(tags, "REPLAYGAIN_TRACK_PEAK"), "(none)") << tags;
        }
    }
}

// ---- Another rate ----

TEST_F(Collection, Rate48000GivesTheStatedLengthAndKeepsASteadyTone) {
    const std::string module = write("tone.hvl", toneSong(1, 49));
    const std::vector<float> at44 = asFloats(pcmSamples(referencePcm(module, {"-b", "150"})));
    const test::ProcessResult r = render({"-q", "-b", "150", "--rate", "48000", module, file("tone48.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Decoded at48 = decode(file("tone48.wav"));
    ASSERT_TRUE(at48.ok);
    EXPECT_EQ(at48.rate, 48000);
    const size_t frames = at44.size() / 2;
    // The length at the new rate is rounded up to a whole frame. Here 150 blocks are 132300
    // frames, which become exactly 144000.
    EXPECT_EQ(at48.frames(), (frames * 48000 + 44099) / 44100);
    // The middle second of each, away from the attack and the converter's edges.
    const double f44 = toneFrequency(at44, 44100, 44100, 2 * 44100);
    const double f48 = toneFrequency(at48.samples, 48000, 48000, 2 * 48000);
    // toneFrequency returns 0 when it finds no tone. Stopping here keeps the ratio below from
    // dividing by zero.
    ASSERT_GT(f44, 50);
    EXPECT_NEAR(f48 / f44, 1.0, 0.001) << f44 << " Hz became " << f48 << " Hz";
    // The same second as above, but rmsDecibels counts samples where toneFrequency counts frames,
    // so the bounds are doubled: 2 * 48000 is the start of the second second.
    EXPECT_NEAR(rmsDecibels(at48.samples, 2 * 48000, 4 * 48000), rmsDecibels(at44, 2 * 44100, 4 * 44100), 0.1);
    // Any rate follows the same rule.
    ASSERT_EQ(render({"-q", "-b", "7", "--rate", "22050", module, file("tone22.wav")}).exitCode, 0);
    // 7 blocks are 6174 frames, and half the rate gives 3087. The product is 32-bit arithmetic:
    // 136136700 fits, but from 221 blocks at this rate it would wrap round, so a longer case needs
    // a wider type.
    EXPECT_EQ(decode(file("tone22.wav")).frames(), (7 * kFramesPerBlock * 22050 + 44099) / 44100);
}

// ---- Loudness ----

// BS.1770's K-weighting (the pre-filter shelf and the high-pass, made for the sample rate from
// the standard's analogue design) and the mean square over both channels: for a steady tone
// the gates drop nothing, so this is its integrated loudness.
double steadyLoudness(const std::vector<float>& samples, double rate) {
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    const double pi = 3.14159265358979323846;
    // tan(pi * f / rate) is the bilinear transform's pre-warping, which keeps the corner frequency
    // in place at any sample rate. The same k, q and a0 are set anew for the high-pass below, so
    // each filter's coefficients have to be worked out before the next assignment.
    double k = std::tan(pi * 1681.974450955533 / rate);
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double q = 0.7071752369554196;
    double a0 = 1.0 + k / q + k * k;
    const Biquad shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    const Biquad highPass = {1, -2, 1, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    double power = 0;
    const size_t frames = samples.size() / 2;
    // One second of frames is filtered but not summed. The input must therefore be longer than a
    // second, or the frame count in the division below is zero or wraps round.
    const size_t settle = size_t(rate);  // the filters' start left out
    for (int c = 0; c < 2; ++c) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0, u1 = 0, u2 = 0, z1 = 0, z2 = 0, sum = 0;
        for (size_t f = 0; f < frames; ++f) {
            const double x = samples[2 * f + size_t(c)];
            const double y = shelf.b0 * x + shelf.b1 * x1 + shelf.b2 * x2 - shelf.a1 * y1 - shelf.a2 * y2;
            // The older value moves before the newer one overwrites it; the comma operator
            // guarantees that order. After this line y1 already holds the current y, which is why
            // the high-pass keeps its own history in u1 and u2: it needs the previous y.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            const double z =
                highPass.b0 * y + highPass.b1 * u1 + highPass.b2 * u2 - highPass.a1 * z1 - highPass.a2 * z2;
            u2 = u1, u1 = y, z2 = z1, z1 = z;
            if (f >= settle) sum += z * z;
        }
        // The mean squares of the two channels are added, not averaged, since BS.1770 gives left
        // and right a weight of 1 each. The same signal on both sides therefore reads 3 dB louder
        // than on one side alone.
        power += sum / double(frames - settle);
    }
    return -0.691 + 10 * std::log10(power);
}

TEST_F(Collection, LoudnessOfASteadySquareWaveIsItsComputedValueAndNormalizeReachesTheTarget) {
    const std::string module = write("square.hvl", toneSong(3, 30, "square"));
    const std::vector<float> pcm = asFloats(pcmSamples(referencePcm(module, {"-b", "220"})));
    // From the second second on: the meter's 400 ms blocks of the attack fall under its gates.
    const double computed = steadyLoudness(std::vector<float>(pcm.begin() + 2 * 44100, pcm.end()), 44100);
    const test::ProcessResult r =
        render({"-q", "-b", "220", "--loudness", "--json", "--format", "wav", module, "-o", "measured"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = jsonFields(r.out);
    ASSERT_EQ(json.size(), 1u) << r.out;
    EXPECT_NEAR(std::atof(json[0].at("loudness_lufs").c_str()), computed, 0.1) << r.out;
    // Normalized to -30 LUFS: measured first, scaled, and measured again as written.
    const test::ProcessResult n = render({"-q", "-b", "220", "--normalize", "-30", "--json", module, "-o", "normal"});
    ASSERT_EQ(n.exitCode, 0) << n.err;
    const auto normal = jsonFields(n.out);
    ASSERT_EQ(normal.size(), 1u);
    EXPECT_NEAR(std::atof(normal[0].at("loudness_lufs").c_str()), -30, 0.1) << n.out;
    // The gain must be the distance from the plain measurement to the target: a song measured at
    // -12 LUFS needs -18 dB to reach -30. The check ties this second run to the first one, so both
    // must render the same 220 blocks.
    EXPECT_NEAR(std::atof(normal[0].at("gain_db").c_str()), -30 - std::atof(json[0].at("loudness_lufs").c_str()), 0.05);
    EXPECT_EQ(normal[0].at("clipped_samples"), "0");
}

// ---- Stems ----

struct StemCase {
    // Becomes part of the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
    // has to be unique and made of letters and digits, without spaces or hyphens.
    const char* name;
    const char* mixPath;  // TICKPLAY_MIX
    uint8_t channels;
    uint8_t speedMultiplier;
};

const StemCase kStemCases[] = {
    {"Scalar16ChannelsFourTicks", "scalar", 16, 4},
    {"Sse2TwelveChannels", "sse2", 12, 1},
    {"Avx2SixteenChannelsThreeTicks", "avx2", 16, 3},
    {"AutoFiveChannels", "auto", 5, 2},
};

// Collection already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base along.
class CollectionStems : public Collection, public ::testing::WithParamInterface<StemCase> {};

TEST_P(CollectionStems, EachStemIsTheSoloRenderAndTheMixIsThePlainOne) {
    const StemCase& c = GetParam();
    const std::vector<std::pair<std::string, std::string>> env = {{"TICKPLAY_MIX", c.mixPath}};
    const std::string module = write("parts.hvl", partsSong(c.channels, c.speedMultiplier));
    // --mute acts on stems and mix alike: channel 2 gets no file of its own and is missing from
    // parts-mix.wav, which is compared with a plain render under the same --mute at the end.
    const test::ProcessResult r = render({"-q", "--stems", "--mix", "--mute", "2", module, "-o", "stems"}, env);
    // A forced mixing path may need instructions this processor lacks. The program then exits with
    // 1 and says that it cannot run it, and the case is skipped instead of failed. Any other
    // failure still reaches the assertion below.
    if (r.exitCode == 1 && r.err.find("cannot run") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = {"parts-mix.wav"};
    for (int k = 1; k <= c.channels; ++k) {
        if (k == 2) continue;  // muted: no stem
        char name[32];
        std::snprintf(name, sizeof name, "parts-%02d.wav", k);
        expected.push_back(name);
        const test::ProcessResult solo = render({"-q", "--solo", std::to_string(k), module, file("solo.wav")}, env);
        ASSERT_EQ(solo.exitCode, 0) << solo.err;
        // Whole files are compared, headers included. The solo render runs under the same
        // TICKPLAY_MIX, so both sides take the same mixing path.
        EXPECT_EQ(read(std::string("stems/") + name), read("solo.wav")) << "channel " << k;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder("stems"), expected);
    ASSERT_EQ(render({"-q", "--mute", "2", module, file("mix.wav")}, env).exitCode, 0);
    EXPECT_EQ(read("stems/parts-mix.wav"), read("mix.wav"));
}

INSTANTIATE_TEST_SUITE_P(Paths, CollectionStems, ::testing::ValuesIn(kStemCases),
                         [](const ::testing::TestParamInfo<StemCase>& each) { return std::string(each.param.name); });

// ---- Batches ----

TEST_F(Collection, FoldersKeepTheirSubfoldersAndEachFileIsTheSingleRender) {
    write("mods/a.hvl", partsSong(4, 1, "a"));
    write("mods/deep/er/b.hvl", partsSong(5, 2, "b"));
    // Not a module: it must be passed over without being counted as skipped or failed, as the
    // summary line below requires.
    write("mods/notes.txt", {'x'});
    const test::ProcessResult r = render({"mods", "-o", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"a.wav", "deep/er/b.wav"}));
    EXPECT_NE(r.err.find("2 files written, 0 skipped, 0 failed"), std::string::npos) << r.err;
    for (const char* name : {"a", "deep/er/b"}) {
        // Both rounds of the loop write one.wav. The single form replaces an existing output
        // without --force, unlike a render with -o.
        ASSERT_EQ(render({"-q", file(std::string("mods/") + name + ".hvl"), file("one.wav")}).exitCode, 0);
        EXPECT_EQ(read(std::string("out/") + name + ".wav"), read("one.wav")) << name;
    }
}

// The single form's options mean the same with -o: loops, a fade across many blocks, a subsong,
// a fixed block count; for the mix and for a stem alike.
TEST_F(Collection, TheSingleFormsOptionsMeanTheSameInACollection) {
    std::vector<uint8_t> song = partsSong(6, 3);
    const std::string module = write("m.hvl", song);
    const std::vector<std::vector<std::string>> optionSets = {
        {"--loops", "3", "--fade", "1.7"}, {"-b", "47", "--fade", "0.3"}, {"-b", "1"}, {"--fade", "100"}};
    for (const auto& options : optionSets) {
        std::string shown;
        for (const std::string& o : options) shown += o + " ";
        // Each option set writes the same names into c. Without --force the second set would be
        // skipped and the comparison would read files left by the first. --raw leaves out the
        // header, so only the sound is compared.
        std::vector<std::string> batch = {"-q", "--raw", "--force", "--stems", "--mix", module, "-o", "c"};
        batch.insert(batch.begin(), options.begin(), options.end());
        ASSERT_EQ(render(batch).exitCode, 0) << shown;
        for (const std::string& which : {std::string("mix"), std::string("04")}) {
            std::vector<std::string> single = {"-q", "--raw", module, file("single.raw")};
            // Stem names carry two-digit channel numbers counted from 1, so m-04.raw is matched
            // with --solo 4.
            if (which != "mix") single.insert(single.begin(), {"--solo", "4"});
            single.insert(single.begin(), options.begin(), options.end());
            ASSERT_EQ(render(single).exitCode, 0) << shown;
            EXPECT_EQ(read("c/m-" + which + ".raw"), read("single.raw")) << shown << which;
        }
    }
}

TEST_F(Collection, AFailedInputIsNamedAndTheRestAreRendered) {
    const std::vector<uint8_t> good = partsSong(4, 1);
    write("good.hvl", good);
    // The first half of a valid image: its start is intact, so the failure has to come from the
    // missing rest.
    write("cut.hvl", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)));
    write("list.m3u", {'g', 'o', 'o', 'd', '.', 'h', 'v', 'l', '\n', 'g', 'o', 'n', 'e', '.', 'h', 'v', 'l', '\n'});
    // One good input and three kinds of bad one, then a duplicate: cut short, absent, absent from
    // inside a playlist, and good.hvl a second time through that playlist. The exit code is 1 as
    // soon as something fails, yet good2.wav must still be written.
    const test::ProcessResult r = render({"good.hvl", "cut.hvl", "missing.hvl", "list.m3u", "-o", "out/{name}2.{ext}"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tickplay-render: cut.hvl: truncated"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.hvl: no such module"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("gone.hvl"), std::string::npos) << r.err;
    // good.hvl twice (itself, and through the list): the second would write the same file.
    EXPECT_NE(r.err.find("is the output of good.hvl already"), std::string::npos) << r.err;
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"good2.wav"}));
}

TEST_F(Collection, ExistingOutputsAreSkippedUnlessForced) {
    write("a.hvl", partsSong(4, 1, "a"));
    write("b.hvl", partsSong(4, 2, "b"));
    // Four bytes that are not FLAC stand where the output would go, so a later read shows at once
    // whether the file was touched.
    write("out/a.flac", {'k', 'e', 'e', 'p'});
    const test::ProcessResult first = render({"--format", "flac", "a.hvl", "b.hvl", "-o", "out"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // A skip is not a failure: the exit code stays 0 and the message names the option that would
    // replace the file.
    EXPECT_NE(first.err.find("out/a.flac: exists; skipped (--force replaces it)"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("1 file written, 1 skipped"), std::string::npos) << first.err;
    EXPECT_EQ(read("out/a.flac"), "keep");
    const std::string b = read("out/b.flac");
    const test::ProcessResult forced = render({"-q", "--force", "--format", "flac", "a.hvl", "b.hvl", "-o", "out"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(read("out/a.flac").compare(0, 4, "fLaC"), 0);
    // Rendering b again with --force must give the very same bytes, so nothing that changes from
    // run to run may enter the file.
    EXPECT_EQ(read("out/b.flac"), b);
    EXPECT_EQ(filesUnder("out"), (std::vector<std::string>{"a.flac", "b.flac"}));
}

TEST_F(Collection, TemplateFieldsNameTheFiles) {
    std::vector<uint8_t> song;
    {
        image::ModuleDesc d;
        d.title = "subsongs";
        d.trackLength = 4;
        d.tracks = {{}, {image::Row{.note = 25, .instrument = 1}}};
        d.positions = {{{1, 0}}, {{1, 3}}};
        // Subsong 1 starts at position 1, where the same track is played with a transpose of 3.
        // Subsong 0 is the song from its beginning.
        d.subsongs = {1};
        image::InstrumentDesc in;
        in.script = {image::ScriptLine{.waveform = 2}};
        d.instruments = {in};
        song = image::writeImage(d);
    }
    write("in/x/song.hvl", song);
    // Doubled braces stand for literal ones, so {{{ext}}} is a brace, the field and a brace,
    // giving "{wav}". {dir} brings its own trailing slash, turning {dir}{name} into x/song. The
    // module sets no channel count, and the four expected stems show that the default is 4.
    const test::ProcessResult r =
        render({"-q", "--subsong", "1", "--stems", "in", "--output", "t/{dir}{name}.s{subsong}.c{channel}.{{{ext}}}"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(filesUnder("t"), (std::vector<std::string>{"x/song.s1.c01.{wav}", "x/song.s1.c02.{wav}",
                                                         "x/song.s1.c03.{wav}", "x/song.s1.c04.{wav}"}));
    // The template's extension names the format.
    ASSERT_EQ(render({"-q", "in", "--output", "r/{name}.raw"}).exitCode, 0);
    // A block of raw sound is 882 frames of 4 bytes, 3528 in all. A 44-byte WAV header in front
    // would leave a remainder of 44.
    EXPECT_EQ(read("r/song.raw").size() % 3528, 0u);
    EXPECT_NE(read("r/song.raw").compare(0, 4, "RIFF"), 0);
}

TEST_F(Collection, OneJobAndEightJobsWriteTheSameFiles) {
    // The songs have 4 to 13 channels and 1 to 4 ticks a block, so the work differs from file to
    // file and eight workers need not finish in list order. They share the title "m", so only the
    // file names tell them apart.
    for (int k = 0; k < 10; ++k)
        write("mods/m" + std::to_string(k) + ".hvl", partsSong(uint8_t(4 + k), uint8_t(1 + k % 4), "m"));
    ASSERT_EQ(render({"-q", "-j", "1", "--format", "flac", "mods", "-o", "one"}).exitCode, 0);
    ASSERT_EQ(render({"-q", "-j", "8", "--format", "flac", "mods", "-o", "eight"}).exitCode, 0);
    const std::vector<std::string> names = filesUnder("one");
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(filesUnder("eight"), names);
    for (const std::string& name : names) EXPECT_EQ(read("one/" + name), read("eight/" + name)) << name;
}

// Ctrl-C in the middle of a batch: the workers stop after the block in hand, every finished file
// is whole, every unfinished one is removed, and the program ends by the signal.
TEST_F(Collection, StopMidBatchLeavesOnlyCompleteFiles) {
    for (int k = 0; k < 24; ++k) write("mods/m" + std::to_string(k) + ".hvl", partsSong(8, 1, "m"));
    test::ProcessOptions options;
    // 24 songs of 150 loops on three workers keep the batch busy long enough for the signal to
    // land while files are still open.
    options.args = {kRender, "-j", "3", "--loops", "150", "--format", "flac", "mods", "-o", "out"};
    options.workingDirectory = dir_.path();
    test::ChildProcess child(options);
    ASSERT_TRUE(child.started());
    // Polls every 20 ms for up to 8 s until the first output is there, so the signal normally
    // comes when at least one file is finished and others are under way. If it never appears, the
    // signal is sent all the same.
    for (int wait = 0; wait < 400 && !fs::exists(file("out/m0.flac")); ++wait) usleep(20 * 1000);
    child.sendSignal(SIGINT);
    child.finish(kRunSeconds);
    // The process must die of SIGINT itself, not exit with a code of its own, so that a shell or
    // script that started it sees the interruption.
    EXPECT_EQ(child.endedBySignal(), SIGINT) << child.err;
    EXPECT_NE(child.err.find("stopped:"), std::string::npos) << child.err;
    const std::vector<std::string> written = filesUnder("out");
    EXPECT_LT(written.size(), 24u) << "the stop came too late to test anything";
    std::string whole;
    for (const std::string& name : written) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
        // Complete: libsndfile reads it to its stated end.
        const Decoded d = decode(file("out/" + name));
        EXPECT_TRUE(d.ok) << name;
        if (whole.empty() && d.ok) whole = name;
    }
    if (!whole.empty()) {
        // The last five characters are ".flac": m0.flac leads back to mods/m0.hvl. Rendered again
        // without interruption and with the same loops, it must match byte for byte, which shows
        // that a file kept after the stop was not cut short.
        ASSERT_EQ(render({"-q", "--loops", "150", "--format", "flac",
                          "mods/" + whole.substr(0, whole.size() - 5) + ".hvl", file("again.flac")})
                      .exitCode,
                  0);
        EXPECT_EQ(read("out/" + whole), read("again.flac"));
    }
}

// A folder the user may not write to: each input fails with the reason, nothing is left behind.
// Root writes anywhere, so as root the program runs as nobody (through setpriv).
TEST_F(Collection, AFolderThatCannotBeWrittenFailsEachInputAndLeavesNothing) {
    write("mods/a.hvl", partsSong(4, 1));
    write("mods/b.hvl", partsSong(5, 1));
    fs::create_directories(file("locked"));
    // 0555 lets everybody list and enter the folder but nobody create files in it. The directory
    // around it is opened with 0777, because the program may run as another user who has to reach
    // the inputs.
    fs::permissions(file("locked"), fs::perms(0555));
    fs::permissions(dir_.path(), fs::perms(0777));
    test::ProcessOptions options;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        options.args = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    // Appended, not assigned: as root the setpriv words are already in front and start the program
    // as nobody; otherwise args is empty and the program runs directly.
    options.args.insert(options.args.end(), {kRender, "-q", "mods", "-o", "locked", "--format", "flac"});
    options.workingDirectory = dir_.path();
    const test::ProcessResult r = test::runProcess(options, kRunSeconds);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The message gives the input first and then the output that could not be made, so each pair
    // must appear even though both fail for the same reason.
    for (const char* name : {"mods/a.hvl: locked/a.flac: ", "mods/b.hvl: locked/b.flac: "})
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    // The folder must stay quite empty, temporary files included.
    EXPECT_TRUE(fs::is_empty(file("locked")));
}

// ---- --info --json ----

TEST_F(Collection, InfoJsonParsesWhateverBytesTheNamesHold) {
    // Holds a control byte, a terminal escape sequence, a quote and a backslash that JSON must
    // escape, two bytes that can never occur in UTF-8, and valid two-byte and three-byte
    // characters that must survive unchanged.
    const std::string hostile = std::string("t\x01i\x1b[2Jt\"le\\ \xff\xfe caf\xc3\xa9 \xe2\x80\xae");
    image::ModuleDesc d;
    d.title = hostile;
    d.trackLength = 4;
    d.tracks = {{}, {image::Row{.note = 25, .instrument = 1}}};
    d.positions = {{{1, 0}}, {{1, 2}}};
    d.subsongs = {1};
    image::InstrumentDesc in;
    in.name = std::string("in\"st\x7f\xc0\xaf");
    in.script = {image::ScriptLine{.waveform = 2}};
    d.instruments = {in, image::InstrumentDesc{}};
    // Linux allows any byte in a file name except the slash and zero, so the path field has to
    // stand up to the same treatment as the title.
    const std::string name = std::string("we\x02ird \xff\"name\".hvl");
    write(name, image::writeImage(d));
    const test::ProcessResult r = render({"--info", "--json", "."});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The directory holds one module at this point, so exactly one line may come out. info.json is
    // written only after this render.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    for (char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "a raw byte " << int(uint8_t(c));
    // Python's json reads it, and finds the bytes decoded as UTF-8 with U+FFFD for each bad one.
    test::ProcessOptions check;
    // The expected names travel as hex digits, because Python would turn invalid UTF-8 in its
    // arguments into surrogate characters and the comparison would fail for the wrong reason.
    // Decoding with 'replace' on the Python side then sets the rule for bad bytes.
    check.args = {kDebianPython, "-c",
                  "import json, sys\n"
                  "o = json.loads(sys.stdin.readline())\n"
                  "want = lambda h: bytes.fromhex(h).decode('utf-8', 'replace')\n"
                  "assert o['title'] == want(sys.argv[1]), o['title']\n"
                  "assert o['path'] == './' + want(sys.argv[2]), o['path']\n"
                  "assert o['instruments'][0]['name'] == want(sys.argv[3]), o['instruments']\n"
                  "assert [s['subsong'] for s in o['subsongs']] == [0, 1]\n"
                  "assert o['subsongs'][0]['blocks'] >= 8 and o['channels'] == 4\n"};
    auto hex = [](const std::string& bytes) {
        std::string text;
        char two[3];
        for (char c : bytes) {
            // Going through uint8_t matters: a char of 0xff taken as negative would print as
            // ffffffff and be cut to fit the three bytes, two digits and the closing zero.
            std::snprintf(two, sizeof two, "%02x", unsigned(uint8_t(c)));
            text += two;
        }
        return text;
    };
    check.args.push_back(hex(hostile));
    check.args.push_back(hex(name));
    check.args.push_back(hex(in.name));
    const std::string input = file("info.json");
    ASSERT_TRUE(test::writeWholeFile(input, r.out));
    // The shell is there only to connect the file to standard input: $0 is Python and "$@" the
    // five arguments after it. The new list copies the old strings before the assignment replaces
    // them, so naming check.args on both sides works.
    check.args = {"/bin/sh",     "-c",          "\"$0\" \"$@\" <" + input,
                  check.args[0], check.args[1], check.args[2],
                  check.args[3], check.args[4], check.args[5]};
    const test::ProcessResult parsed = test::runProcess(check, kRunSeconds);
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err << r.out;
    // The text form shows the names safely too.
    const test::ProcessResult text = render({"--info", name});
    EXPECT_EQ(text.exitCode, 0);
    for (char c : text.out) EXPECT_NE(c, '\x1b');
}

// ---- The command line ----

TEST_F(Collection, UsageErrorsSayWhyAndCreateNothing) {
    const std::string m = write("m.hvl", partsSong(4, 1));
    struct UsageCase {
        std::vector<std::string> args;
        std::string says;
    };
    // Several values sit one step outside their range, such as 7999 below 8000, 13 above +12 and 0
    // below 1, so an off-by-one in a limit shows up. The others join options that contradict each
    // other or lack a partner.
    const std::vector<UsageCase> cases = {
        {{"--loops", "0", m, "o.wav"}, "0 would never end"},
        {{m, "m2.hvl"}, "is a module, not written over; to render several modules give -o DIR"},
        {{m, m, "x.wav"}, "unexpected argument"},
        {{"--stems", m, "o.wav"}, "--stems writes a file per channel"},
        {{"--stems", m, "-o", "t/{name}.wav"}, "the template needs {channel}"},
        {{m, "-o", "t/{nam}.wav"}, "no field {nam}"},
        {{m, "-o", "t/{name.wav"}, "a '{' without its '}'"},
        {{"--format", "ogg", m, "-o", "t"}, "'ogg' is no format"},
        {{"--rate", "7999", m, "-o", "t"}, "--rate: '7999' is not a whole number from 8000 to 192000"},
        {{"--gain", "13", m, "-o", "t"}, "--gain: '13' is not a whole number of dB from -30 to +12"},
        {{"--start", "1", m, "-o", "t"}, "--start and --length cut one render"},
        {{"--length", "2", m, "x.flac"}, "--start and --length cut one render"},
        {{"--gain", "1.5", m, "-o", "t"}, "--gain: '1.5' is not a whole number of dB from -30 to +12"},
        {{"--gain", "-3", "--normalize", "-23", m, "-o", "t"}, "--gain and --normalize both set the level"},
        {{"--format", "opus", "--rate", "44000", m, "-o", "t"}, "Opus is always 48000 Hz"},
        {{"--format", "mp3", "--rate", "96000", m, "-o", "t"}, "MP3 has no rate of 96000 Hz"},
        {{"--bitrate", "128", m, "-o", "t"}, "--bitrate is for opus and mp3"},
        {{"--mix", m, "-o", "t"}, "--mix goes with --stems"},
        {{"-j", "0", m, "-o", "t"}, "-j: '0' is not a whole number from 1 to 256"},
        {{"--info", m, "-o", "t"}, "--info prints what the inputs hold"},
        {{"--raw", "--format", "flac", m, "-o", "t"}, "--raw and --format name two formats"},
        {{"--trace", "3", m, "-o", "t"}, "--trace writes the trace of one MODULE"},
        {{m}, "missing OUTPUT"},
        {{"--json", "--format", "flac", m, "-"}, "--json writes to standard output, where the sound goes"},
    };
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const test::ProcessResult r = render(c.args);
        // 2 stands for a command line that was not understood, as against 1 for inputs that
        // failed. The reason must be on the first line of standard error; a usage text may follow
        // it.
        EXPECT_EQ(r.exitCode, 2) << shown << r.err;
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.says), std::string::npos) << shown << r.err;
    }
    // Checked once after all cases, so an output file written by any of them would show up here
    // beside the module.
    EXPECT_EQ(filesUnder("."), (std::vector<std::string>{"m.hvl"}));
}

}  // namespace
}  // namespace tickplay
