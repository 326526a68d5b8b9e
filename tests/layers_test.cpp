// The engine's includes read one way. Its layers, lowest first: module/limits.h (the format's
// numbers, a leaf), waves/ (the tables), module/ (the records, the loader, the subsong start),
// replay/ (the tick), mixer/ (the samples), api/ (the C library). A file includes its own layer
// and lower ones only, and nothing of the programs (player/, platform/, tools/).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tickplay {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kLayers = {
    {"module/limits.h", 0}, {"waves", 1}, {"module", 2}, {"replay", 3}, {"mixer", 4}, {"api", 5},
};

// The layer of a path relative to the source tree ("replay/row.cpp"), or -1 outside the engine.
int layerOf(const std::string& path) {
    if (auto exact = kLayers.find(path); exact != kLayers.end()) return exact->second;
    const std::string directory = path.substr(0, path.find('/'));
    if (auto layer = kLayers.find(directory); layer != kLayers.end()) return layer->second;
    return -1;
}

// The project headers a file includes ("module/song.h"), in the order written.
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

TEST(EngineLayers, NoIncludeRunsBackUp) {
    const fs::path root = TICKPLAY_SOURCE_DIR;
    int files = 0;
    for (const char* directory : {"waves", "module", "replay", "mixer", "api"}) {
        for (const auto& entry : fs::directory_iterator(root / directory)) {
            const std::string name = entry.path().filename().string();
            const std::string path = std::string(directory) + "/" + name;
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            ++files;
            const int layer = layerOf(path);
            for (const std::string& include : projectIncludes(entry.path())) {
                if (include == "tickplay/tickplay.h") {
                    EXPECT_EQ(directory, std::string("api")) << path << " includes the public header";
                    continue;
                }
                const int included = layerOf(include);
                EXPECT_NE(included, -1) << path << " includes " << include << ", which is not in the engine";
                EXPECT_LE(included, layer) << path << " includes " << include << " from a higher layer";
            }
        }
    }
    EXPECT_GT(files, 40);
    EXPECT_TRUE(projectIncludes(root / "module/limits.h").empty()) << "module/limits.h is a leaf";
}

}  // namespace
}  // namespace tickplay
