// The tree's includes read one way, from the programs down to the engine. The layers, lowest
// first: engine/limits.h (the format's numbers, a leaf), then the engine's own order, waves/
// (the tables), module/ (the records, the loader, the subsong start), replay/ (the tick),
// mixer/ (the samples); the C API (api/ and its header); io/ (files, the standard streams);
// audio/ (the output devices); cli/ (what every program shares); data/ (the carried song);
// then the programs, player/ and tools/, beside the GStreamer plugin (gst/) and the Python
// module (python/), which never include one another. A file includes its own layer and lower
// ones only. web/, bench/, fuzz/ and tests/ sit above everything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tickplay {
namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* prefix;  // a file, or a folder ending in '/', relative to the source tree
    int level;           // a file may include files of its own level and below
};

// Longest prefix first where they overlap (engine/limits.h before engine/).
const Layer kLayers[] = {
    {"engine/limits.h", 0}, {"engine/waves/", 1}, {"engine/module/", 2}, {"engine/replay/", 3},
    {"engine/mixer/", 4},   {"api/", 5},          {"tickplay/", 5},      {"io/", 6},
    {"audio/", 7},          {"cli/", 8},          {"data/", 9},          {"player/", 10},
    {"tools/", 10},         {"gst/", 10},         {"python/", 10},
};
constexpr int kProgramLevel = 10;  // player/ and tools/: peers that never include each other

const Layer* layerOf(const std::string& path) {
    for (const Layer& layer : kLayers) {
        if (path.rfind(layer.prefix, 0) == 0) return &layer;
    }
    return nullptr;
}

// The project headers a file includes ("engine/module/song.h"), in the order written.
std::vector<std::string> projectIncludes(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> includes;
    const std::string marker = "#include \"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(marker, 0) != 0) continue;
        const size_t end = line.find('"', marker.size());
        includes.push_back(line.substr(marker.size(), end - marker.size()));
    }
    return includes;
}

// "player", or a tool's folder ("tools/render").
std::string programOf(const std::string& path) {
    const size_t slash = path.find('/');
    if (path.compare(0, slash, "tools") != 0) return path.substr(0, slash);
    return path.substr(0, path.find('/', slash + 1));
}

TEST(Layers, NoIncludeRunsBackUp) {
    const fs::path root = TICKPLAY_SOURCE_DIR;
    int files = 0;
    for (const char* folder :
         {"engine", "api", "include", "io", "audio", "cli", "data", "player", "tools", "gst", "python"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h" && extension != ".c") continue;
            std::string path = fs::relative(entry.path(), root).generic_string();
            if (path.rfind("include/", 0) == 0) path = path.substr(8);  // the public header: tickplay/tickplay.h
            const Layer* own = layerOf(path);
            ASSERT_NE(own, nullptr) << path << " lies in no layer";
            ++files;
            for (const std::string& include : projectIncludes(entry.path())) {
                const Layer* included = layerOf(include);
                EXPECT_NE(included, nullptr) << path << " includes " << include << ", which lies in no layer";
                if (included == nullptr) continue;
                EXPECT_LE(included->level, own->level) << path << " includes " << include << " from a higher layer";
                if (own->level == kProgramLevel && included->level == kProgramLevel) {
                    // Within its own program, or the image writer that the tools share.
                    const bool allowed =
                        programOf(include) == programOf(path) || programOf(include) == "tools/imagewriter";
                    EXPECT_TRUE(allowed) << path << " includes " << include << " of another program";
                }
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(projectIncludes(root / "engine/limits.h").empty()) << "engine/limits.h is a leaf";
}

}  // namespace
}  // namespace tickplay
