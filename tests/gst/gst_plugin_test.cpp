// The GStreamer plugin (gst/) as players use it: decodebin finds a module by its magic and
// tickplaydec gives tickplay-render's samples, for every reference vector and the carried song;
// seeks in time land on the frame; the duration is the played length and the title a tag; a
// damaged image is an error message naming the reason. The pipelines run in this process (so
// the sanitizer build checks the plugin too); gst-launch-1.0, gst-inspect-1.0 and
// gst-discoverer-1.0 run as a user runs them, in the plain build only (a sanitized plugin
// cannot load into them).

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "tools/imagewriter/image_writer.h"

// Under the sanitizers: GLib and GStreamer keep allocations to the end of the process, which
// the leak check reports without a stack (GLib has no frame pointers). The leak check is off for
// this program; every other check of the sanitizers stays on.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace tickplay {
namespace {

constexpr double kRunSeconds = 60;
constexpr uint64_t kRate = 44100;
constexpr size_t kBytesPerFrame = 4;
const std::string kBuild = TICKPLAY_BINARY_DIR;
const std::string kVectors = std::string(TICKPLAY_TEST_DATA_DIR) + "/vectors/";

// One registry for every test of the build tree, beside the plugin, so that GStreamer scans
// the system's plugins once and never touches the user's cache. Set before gst_init.
class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("GST_PLUGIN_PATH", TICKPLAY_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", TICKPLAY_GST_PLUGIN_DIR "/test-registry.bin", 1);
        // Scanning in this process: a sanitized plugin loads only where the sanitizer runs.
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

std::vector<std::pair<std::string, std::string>> gstEnvironment() {
    return {{"GST_PLUGIN_PATH", TICKPLAY_GST_PLUGIN_DIR},
            {"GST_REGISTRY", TICKPLAY_GST_PLUGIN_DIR "/test-registry.bin"}};
}

test::ProcessResult run(std::vector<std::string> args) {
    test::ProcessOptions options;
    if (args[0].find('/') == std::string::npos) args.insert(args.begin(), "/usr/bin/env");
    options.args = std::move(args);
    options.environment = gstEnvironment();
    return test::runProcess(options, kRunSeconds);
}

// tickplay-render's raw samples of `module` (subsong `subsong`), the reference.
std::string renderRaw(const std::string& module, unsigned subsong = 0) {
    test::TempDir dir;
    test::ProcessResult r = run({kBuild + "/tickplay-render", "--quiet", "--raw", "--subsong", std::to_string(subsong),
                                 module, dir.file("out.raw")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string raw;
    EXPECT_TRUE(test::readWholeFile(dir.file("out.raw"), &raw));
    return raw;
}

GstClockTime framesToTime(uint64_t frames) { return gst_util_uint64_scale_int(frames, GST_SECOND, kRate); }

// A pipeline from gst-launch syntax ending in "appsink name=out", run by the test.
class Pipeline {
public:
    explicit Pipeline(const std::string& description) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
        }
        if (pipeline_ != nullptr) sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    }
    ~Pipeline() {
        if (sink_ != nullptr) gst_object_unref(sink_);
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool ok() const { return pipeline_ != nullptr; }
    GstElement* element() const { return pipeline_; }

    // Sets the state and waits for it; false when the pipeline fails on the way (the error kept).
    bool setState(GstState state) {
        if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) {
            takeError();
            return false;
        }
        if (gst_element_get_state(pipeline_, nullptr, nullptr, 30 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) {
            takeError();
            return false;
        }
        return true;
    }

    // Pulls samples until EOS (or `frames` frames, when not 0): their bytes. The first
    // buffer's offset and time are kept.
    std::string pull(uint64_t frames = 0) {
        std::string bytes;
        while (frames == 0 || bytes.size() < frames * kBytesPerFrame) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 30 * GST_SECOND);
            if (sample == nullptr) break;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (bytes.empty()) {
                firstOffset = GST_BUFFER_OFFSET(buffer);
                firstTime = GST_BUFFER_PTS(buffer);
            }
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                bytes.append(reinterpret_cast<const char*>(map.data), map.size);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        return bytes;
    }

    bool atEos() const { return gst_app_sink_is_eos(GST_APP_SINK(sink_)) != 0; }

    // The text of the first error on the bus and the name of the element that posted it.
    void takeError() {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
        if (message != nullptr) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            errorText = error != nullptr ? error->message : "";
            errorSource = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
            if (error != nullptr) g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }

    uint64_t firstOffset = 0;
    GstClockTime firstTime = GST_CLOCK_TIME_NONE;
    std::string errorText;
    std::string errorSource;

private:
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
};

const std::string kRawSink =
    " ! audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! appsink name=out sync=false";

std::string decodebin(const std::string& path) { return "filesrc location=\"" + path + "\" ! decodebin" + kRawSink; }

// All of a pipeline's samples, from PLAYING to EOS.
std::string decodeAll(const std::string& description) {
    Pipeline p(description);
    if (!p.ok()) return {};
    EXPECT_TRUE(p.setState(GST_STATE_PLAYING)) << p.errorText;
    std::string bytes = p.pull();
    EXPECT_TRUE(p.atEos());
    return bytes;
}

// The carried song (build/song.hvl) and every reference vector.
std::vector<std::string> modules() {
    std::vector<std::string> paths = {kBuild + "/song.hvl"};
    for (const char* name : {"v301", "v302", "v303", "v305", "v306", "v309", "v310", "v313", "v317", "v319", "v325",
                             "v328", "v329", "v338"})
        paths.push_back(kVectors + name + ".hvl");
    return paths;
}

class DecodebinModules : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodebinModules, GiveTheSamplesOfTickplayRender) {
    const std::string reference = renderRaw(GetParam());
    ASSERT_FALSE(reference.empty());
    const std::string decoded = decodeAll(decodebin(GetParam()));
    EXPECT_EQ(decoded.size(), reference.size());
    EXPECT_TRUE(decoded == reference) << "the samples differ";
}

INSTANTIATE_TEST_SUITE_P(Modules, DecodebinModules, ::testing::ValuesIn(modules()),
                         [](const ::testing::TestParamInfo<std::string>& each) {
                             const std::string& path = each.param;
                             const size_t slash = path.rfind('/');
                             return path.substr(slash + 1, path.size() - slash - 5);
                         });

// The typefinder goes by the magic, not the name; the element works without decodebin, and
// its property chooses the subsong.
TEST(GstPlugin, FindsAModuleByItsMagicAndPlaysTheSubsongOfItsProperty) {
    test::TempDir dir;
    const std::string renamed = dir.file("no-extension.bin");
    ASSERT_TRUE(std::filesystem::copy_file(kVectors + "v317.hvl", renamed));
    EXPECT_TRUE(decodeAll(decodebin(renamed)) == renderRaw(kVectors + "v317.hvl"));
    for (unsigned subsong : {1u, 5u}) {
        const std::string reference = renderRaw(kVectors + "v317.hvl", subsong);
        const std::string decoded = decodeAll("filesrc location=\"" + kVectors +
                                              "v317.hvl\" ! tickplaydec subsong=" + std::to_string(subsong) + kRawSink);
        EXPECT_EQ(decoded.size(), reference.size()) << "subsong " << subsong;
        EXPECT_TRUE(decoded == reference) << "subsong " << subsong;
    }
}

// A paused pipeline of the carried song (1:49), prerolled, with the reference render beside it.
class GstSeek : public ::testing::Test {
protected:
    void SetUp() override {
        reference = renderRaw(kBuild + "/song.hvl");
        ASSERT_FALSE(reference.empty());
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.setState(GST_STATE_PAUSED)) << p.errorText;
    }
    uint64_t frames() const { return reference.size() / kBytesPerFrame; }
    std::string referenceFrom(uint64_t frame, uint64_t count) const {
        return reference.substr(frame * kBytesPerFrame, count * kBytesPerFrame);
    }
    bool seek(GstClockTime start, GstClockTime stop = GST_CLOCK_TIME_NONE) {
        const bool done = gst_element_seek(p.element(), 1.0, GST_FORMAT_TIME,
                                           static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                           GST_SEEK_TYPE_SET, static_cast<gint64>(start),
                                           stop == GST_CLOCK_TIME_NONE ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                                           stop == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(stop)) != 0;
        gst_element_get_state(p.element(), nullptr, nullptr, 30 * GST_SECOND);
        return done;
    }

    std::string reference;
    Pipeline p{decodebin(kBuild + "/song.hvl")};
};

// A seek to t goes on with the first frame whose time is t or later, and from there on the
// stream is the song's own.
TEST_F(GstSeek, LandsOnTheFrameOfItsTime) {
    struct Case {
        GstClockTime time;
        uint64_t frame;
    };
    const Case cases[] = {{10 * GST_SECOND, 441000},
                          {GST_SECOND / 3, 14700},
                          {1234567890, 54445},  // 54444.44 frames: the next whole one
                          {framesToTime(12345), 12345},
                          {0, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(seek(c.time)) << c.time;
        ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
        const std::string got = p.pull(200 * 882);
        EXPECT_EQ(p.firstOffset, c.frame) << c.time;
        EXPECT_EQ(p.firstTime, framesToTime(c.frame)) << c.time;
        EXPECT_TRUE(got.substr(0, 200 * 882 * kBytesPerFrame) == referenceFrom(c.frame, 200 * 882))
            << "after a seek to " << c.time;
        ASSERT_TRUE(p.setState(GST_STATE_PAUSED));
    }
}

// A seek back while playing, and to 10 s with a stop: the frames up to the stop, then EOS.
TEST_F(GstSeek, BackwardsAndToAStop) {
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    EXPECT_TRUE(p.pull(20 * kRate) == referenceFrom(0, 20 * kRate));
    ASSERT_TRUE(seek(5 * GST_SECOND));
    EXPECT_TRUE(p.pull(3 * kRate) == referenceFrom(5 * kRate, 3 * kRate));
    EXPECT_EQ(p.firstOffset, 5 * kRate);

    ASSERT_TRUE(seek(10 * GST_SECOND, 11 * GST_SECOND));
    const std::string second = p.pull();
    EXPECT_TRUE(p.atEos());
    EXPECT_EQ(second.size(), kRate * kBytesPerFrame);
    EXPECT_TRUE(second == referenceFrom(10 * kRate, kRate));
}

// To the last frame: nothing more, then EOS; past it: refused, and the stream goes on as it was.
TEST_F(GstSeek, ToTheEndGivesEosAndPastItIsRefused) {
    gint64 duration = -1;
    ASSERT_TRUE(gst_element_query_duration(p.element(), GST_FORMAT_TIME, &duration));
    EXPECT_EQ(static_cast<GstClockTime>(duration), framesToTime(frames()));
    EXPECT_FALSE(seek(framesToTime(frames() + 1)));
    EXPECT_FALSE(seek(static_cast<GstClockTime>(duration) + 10 * GST_SECOND));
    ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
    EXPECT_TRUE(p.pull(kRate) == referenceFrom(0, kRate)) << "a refused seek changed the stream";

    ASSERT_TRUE(seek(framesToTime(frames() - 100)));
    EXPECT_TRUE(p.pull() == referenceFrom(frames() - 100, 100));
    EXPECT_TRUE(p.atEos());
    ASSERT_TRUE(seek(framesToTime(frames())));
    EXPECT_EQ(p.pull(), "");
    EXPECT_TRUE(p.atEos());
}

// A damaged image, or a subsong the module lacks, is an error message of the element naming
// the reason; nothing crashes, nothing plays.
TEST(GstPlugin, ARefusedImageIsAnErrorNamingTheReason) {
    test::TempDir dir;
    std::string image;
    ASSERT_TRUE(test::readWholeFile(kVectors + "v301.hvl", &image));
    std::string channels = image;
    channels[8] = static_cast<char>(0xF0);  // 64 channels
    struct Case {
        const char* name;
        std::string bytes;
        std::string element;
        const char* reason;
    };
    const Case cases[] = {
        {"cut", image.substr(0, 100), "decodebin", "The module image was refused: truncated."},
        {"header", image.substr(0, 16), "decodebin", "The module image was refused: truncated."},
        {"magic", "HVL", "tickplaydec", "The module image was refused: truncated."},
        {"channels", channels, "decodebin", "The module image was refused: more than 16 channels."},
        {"empty", "", "tickplaydec", "The module image is empty."},
        {"subsong", image, "tickplaydec subsong=3", "The module has no subsong 3."},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".hvl");
        ASSERT_TRUE(test::writeWholeFile(path, c.bytes));
        Pipeline p("filesrc location=\"" + path + "\" ! " + c.element + kRawSink);
        ASSERT_TRUE(p.ok());
        EXPECT_FALSE(p.setState(GST_STATE_PAUSED)) << c.name;
        EXPECT_EQ(p.errorText, c.reason) << c.name;
        EXPECT_EQ(p.errorSource.rfind("tickplaydec", 0), 0u) << c.name << ": from " << p.errorSource;
    }
}

// The title tag of a module's name block: UTF-8 kept, other bytes read as Latin-1, control
// characters (an escape sequence, say) replaced, so no tool prints them raw.
TEST(GstPlugin, TitleTagIsPrintableUtf8) {
    struct Case {
        std::string title;
        const char* tag;  // null: no title tag
    };
    const Case cases[] = {{"plain", "plain"},
                          {"caf\xC3\xA9", "caf\xC3\xA9"},
                          {"caf\xE9", "caf\xC3\xA9"},
                          {"red\x1B[31m!", "red\xEF\xBF\xBD[31m!"},
                          {"", nullptr}};
    test::TempDir dir;
    for (const Case& c : cases) {
        image::ModuleDesc desc;
        desc.title = c.title;
        desc.trackLength = 4;
        desc.tracks = {{}};
        desc.positions = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
        const std::vector<uint8_t> bytes = image::writeImage(desc);
        const std::string path = dir.file("titled.hvl");
        ASSERT_TRUE(test::writeWholeFile(path, std::string(bytes.begin(), bytes.end())));
        Pipeline p(decodebin(path));
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.setState(GST_STATE_PLAYING));
        p.pull();
        GstBus* bus = gst_element_get_bus(p.element());
        std::string title;
        bool tagged = false;
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_TAG)) {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message, &tags);
            gchar* text = nullptr;
            if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &text)) {
                tagged = true;
                title = text;
                g_free(text);
            }
            gst_tag_list_unref(tags);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        EXPECT_EQ(tagged, c.tag != nullptr) << c.title;
        if (c.tag != nullptr) {
            EXPECT_EQ(title, c.tag) << c.title;
        }
    }
}

// ---- The GStreamer tools, as a user runs them ----

class GstTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (TICKPLAY_GST_TOOLS == 0) GTEST_SKIP() << "a sanitized plugin does not load into GStreamer's tools";
    }
};

TEST_F(GstTools, InspectListsTheElementAndTheTypefinderCleanly) {
    test::ProcessResult r = run({"gst-inspect-1.0", "tickplay"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("tickplaydec: tickplay module decoder"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tickplay_module: hvl"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version                  " TICKPLAY_VERSION), std::string::npos) << r.out;
}

// The user's command line: the WAV's samples are tickplay-render's.
TEST_F(GstTools, LaunchWritesTheWavOfTickplayRender) {
    test::TempDir dir;
    test::ProcessResult launched =
        run({"gst-launch-1.0", "-q", "filesrc", "location=" + kBuild + "/song.hvl", "!", "decodebin", "!",
             "audioconvert", "!", "wavenc", "!", "filesink", "location=" + dir.file("gst.wav")});
    ASSERT_EQ(launched.exitCode, 0) << launched.out << launched.err;
    test::ProcessResult rendered =
        run({kBuild + "/tickplay-render", "--quiet", kBuild + "/song.hvl", dir.file("r.wav")});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    // wavenc adds the title as an INFO chunk after the samples: the data chunks are compared.
    std::string gst;
    ASSERT_TRUE(test::readWholeFile(dir.file("gst.wav"), &gst));
    const size_t data = gst.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_GE(gst.size(), data + 8);
    uint32_t dataBytes = 0;
    for (size_t i = 4; i-- > 0;) dataBytes = dataBytes << 8 | static_cast<uint8_t>(gst[data + 4 + i]);
    test::WavFile reference = test::readWav(dir.file("r.wav"));
    ASSERT_TRUE(reference.valid) << reference.problem;
    const std::string samples = gst.substr(data + 8, dataBytes);
    EXPECT_EQ(samples.size(), reference.samples.size());
    EXPECT_TRUE(samples == reference.samples);
}

// gst-play-1.0, through playbin, plays a module to its end (as fast as the sink takes it).
TEST_F(GstTools, PlayPlaysAModuleToItsEnd) {
    test::ProcessResult r =
        run({"gst-play-1.0", "--no-interactive", "--audiosink=fakesink sync=false", kVectors + "v301.hvl"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Prerolled."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reached end of play list."), std::string::npos) << r.out;
}

std::string clockText(uint64_t frames) {
    const GstClockTime t = framesToTime(frames);
    char text[64];
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%09u", static_cast<unsigned>(t / (3600 * GST_SECOND)),
                  static_cast<unsigned>(t / (60 * GST_SECOND) % 60), static_cast<unsigned>(t / GST_SECOND % 60),
                  static_cast<unsigned>(t % GST_SECOND));
    return text;
}

TEST_F(GstTools, DiscovererShowsTheDurationAndTheTitle) {
    struct Case {
        std::string path;
        const char* title;
    };
    const Case cases[] = {{kBuild + "/song.hvl", "Tickwater Lanterns"}, {kVectors + "v301.hvl", "L"}};
    for (const Case& c : cases) {
        test::ProcessResult r = run({"gst-discoverer-1.0", "-v", c.path});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const uint64_t frames = renderRaw(c.path).size() / kBytesPerFrame;
        EXPECT_NE(r.out.find("Duration: " + clockText(frames) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("title: ") + c.title + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Seekable: yes"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace tickplay
