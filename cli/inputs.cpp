#include "cli/inputs.h"

#include <algorithm>
#include <cstring>

#include "cli/text_lines.h"
#include "engine/limits.h"
#include "engine/module/song.h"
#include "io/directory.h"
#include "io/file.h"
#include "io/pipe_input.h"

namespace tickplay::cli {
namespace {

constexpr size_t kMagicBytes = 3;                      // "HVL"
constexpr size_t kWavTagBytes = 12;                    // "RIFF", a size, "WAVE": enough to know a WAV file
constexpr size_t kMaxPlaylistBytes = size_t{1} << 20;  // some ten thousand lines of paths
constexpr int kMaxFolderDepth = 64;                    // folders inside folders, beyond any collection
constexpr int kMaxPlaylistDepth = 8;                   // playlists naming playlists
constexpr const char* kStandardInput = "standard input";

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithAnyCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (size_t k = 0; k < end.size(); ++k)
        if (lowered(text[text.size() - end.size() + k]) != end[k]) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as the runs of digits a and b (each without leading zeros) compare by value.
int compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Why bytes that begin a file are no module: "an empty file", or what they begin with.
std::string notModuleReason(const std::vector<uint8_t>& start) {
    if (start.empty()) return "not a module image (an empty file)";
    return "not a module image (it does not begin with \"HVL\")";
}

bool isWavStart(const std::vector<uint8_t>& start) {
    return start.size() == kWavTagBytes && std::memcmp(start.data(), "RIFF", 4) == 0 &&
           std::memcmp(start.data() + 8, "WAVE", 4) == 0;
}

#ifdef _WIN32
bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}
#else
bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }
#endif

// What classifying carries from one input to the next.
class Classifier {
public:
    Classifier(const InputRules& rules, Inputs* inputs) : rules_(rules), inputs_(inputs) {}

    // An operand that can only be an input. An error says why it cannot be played.
    Error addOperand(const std::string& path) {
        if (path == "-") return addStandardInput();
        return addPath(path, 0);
    }

    // The last operand, which may be the output path instead.
    Error addLastOperand(const std::string& path);

    bool stopped() const { return inputs_->stopped; }

private:
    Error addStandardInput();
    Error addPath(const std::string& path, int playlistDepth);
    Error addPipe(const std::string& path, const char* readFrom, io::PipeWait wait, bool* noWriter);
    Error addBytes(const std::string& shown, std::vector<uint8_t> image);
    void searchFolder(const std::string& folder, int depth);
    Error readPlaylist(const std::string& path, int depth);
    void note(bool refused, std::string text) { inputs_->notes.push_back({refused, std::move(text)}); }
    void addFile(const std::string& path) { inputs_->tracks.push_back({path, path, {}}); }
    void takeAsOutput(const std::string& path) {
        inputs_->output = path;
        inputs_->outputGiven = true;
    }

    const InputRules& rules_;
    Inputs* inputs_;
    bool standardInputRead_ = false;
    std::vector<io::FileId> foldersSearched_;  // in one search, each folder once, whatever links lead to it again
};

Error Classifier::addStandardInput() {
    if (standardInputRead_) return Error{"-: standard input holds one module, and is named twice"};
    standardInputRead_ = true;
    if (io::standardInputIsTerminal())
        return Error{"-: standard input is a terminal, not a module (pipe one in: tickplay - < tune.hvl)"};
    bool noWriter = false;
    return addPipe(kStandardInput, nullptr, io::PipeWait::ForWriter, &noWriter);
}

// Reads a pipe, FIFO or device whole (from `readFrom`, or standard input when null), then judges
// its bytes: the pipe is read once.
Error Classifier::addPipe(const std::string& shown, const char* readFrom, io::PipeWait wait, bool* noWriter) {
    std::vector<uint8_t> image;
    const io::PipeRead read = io::readPipe(readFrom, kMaxImageBytes, wait, rules_.stop, &image);
    if (read.stopped) {
        inputs_->stopped = true;
        return {};
    }
    *noWriter = read.noWriter;
    if (read.noWriter) return {};
    if (read.result.failure == io::ReadFailure::TooLarge)
        return Error{shown + ": not a module image (larger than 1 MiB)"};
    if (!read.result.ok()) return Error{shown + ": " + read.result.error.message};
    return addBytes(shown, std::move(image));
}

Error Classifier::addBytes(const std::string& shown, std::vector<uint8_t> image) {
    if (!hasModuleMagic(image)) return Error{shown + ": " + notModuleReason(image)};
    inputs_->tracks.push_back({std::string(), shown, std::move(image)});
    return {};
}

Error Classifier::addPath(const std::string& path, int playlistDepth) {
    switch (io::pathKind(path.c_str())) {
        case io::PathKind::Directory: {
            const size_t before = inputs_->tracks.size();
            foldersSearched_.clear();  // a folder named twice plays twice, as a module named twice does
            searchFolder(path, 0);
            if (inputs_->tracks.size() == before && !stopped()) note(false, path + ": no module in this folder");
            return {};
        }
        case io::PathKind::RegularFile: {
            std::vector<uint8_t> start;
            const io::ReadResult read = io::readFileStart(path.c_str(), kMagicBytes, &start);
            if (!read.ok()) return Error{path + ": " + read.error.message};
            if (hasModuleMagic(start)) {
                addFile(path);
                return {};
            }
            if (namedLikePlaylist(path)) return readPlaylist(path, playlistDepth + 1);
            return Error{path + ": " + notModuleReason(start)};
        }
        case io::PathKind::InPlace: {
            bool noWriter = false;
            return addPipe(path, path.c_str(), io::PipeWait::ForWriter, &noWriter);
        }
        case io::PathKind::Absent:
        case io::PathKind::BrokenLink:
            return Error{path + ": no such module"};
        case io::PathKind::Unreachable:
            break;
    }
    // Cannot be looked at: the system's reason, as an open gives it.
    std::vector<uint8_t> start;
    const io::ReadResult read = io::readFileStart(path.c_str(), kMagicBytes, &start);
    return Error{path + ": " + (read.ok() ? std::string("cannot be looked at") : read.error.message)};
}

Error Classifier::addLastOperand(const std::string& path) {
    if (path == "-") return addStandardInput();
    if (path.empty()) {
        takeAsOutput(path);  // refused by the capture, which says why
        return {};
    }
    const bool moduleName = namedLikeModule(path);
    switch (io::pathKind(path.c_str())) {
        case io::PathKind::Directory:
            return addPath(path, 0);
        case io::PathKind::RegularFile: {
            std::vector<uint8_t> start;
            const io::ReadResult read = io::readFileStart(path.c_str(), kWavTagBytes, &start);
            // A file that cannot be read stays the output's: the capture says why it is refused.
            if (!read.ok()) {
                if (moduleName) return Error{path + ": " + read.error.message};
                takeAsOutput(path);
                return {};
            }
            if (hasModuleMagic(start)) {
                addFile(path);
                return {};
            }
            if (namedLikePlaylist(path)) return readPlaylist(path, 1);
            if (moduleName) return Error{path + ": " + notModuleReason(start)};
            if (start.empty() || isWavStart(start)) {
                takeAsOutput(path);
                return {};
            }
            return Error{path + ": " + notModuleReason(start) + ", nor a WAV file that a capture may replace"};
        }
        case io::PathKind::InPlace: {
            if (!io::isPipe(path.c_str())) break;  // a device: written in place
            // The program's own standard output (/dev/stdout into a pipe) is written, never read:
            // reading it would wait for the program's own bytes.
            if (io::sameFile(io::fileIdOf(path.c_str()), io::fileIdOfStandardOutput())) break;
            // The program's own standard input is read, never written: the bytes would go back
            // into the program, whose reading end nobody else empties.
            const bool ownInput = io::sameFile(io::fileIdOf(path.c_str()), io::fileIdOfStandardInput());
            if (ownInput && standardInputRead_)
                return Error{path + ": standard input holds one module, and is named twice"};
            standardInputRead_ = standardInputRead_ || ownInput;
            bool noWriter = false;
            if (Error error = addPipe(path, ownInput ? nullptr : path.c_str(),
                                      ownInput ? io::PipeWait::ForWriter : io::PipeWait::NoWait, &noWriter))
                return error;
            if (!noWriter) return {};
            break;  // a FIFO a reader waits on: the output
        }
        case io::PathKind::Absent:
        case io::PathKind::BrokenLink:
        case io::PathKind::Unreachable:
            if (moduleName) return addPath(path, 0);
            break;
    }
    takeAsOutput(path);
    return {};
}

// Every module below `folder`, in natural order of the names at each level. What cannot be
// looked into is told and left out; files that are no module are left out quietly.
void Classifier::searchFolder(const std::string& folder, int depth) {
    const io::FileId id = io::fileIdOf(folder.c_str());
    for (const io::FileId& seen : foldersSearched_)
        if (io::sameFile(seen, id)) return;
    foldersSearched_.push_back(id);
    std::vector<std::string> names;
    if (const Error error = io::listDirectory(folder, &names)) {
        note(false, folder + ": " + error.message + "; left out");
        return;
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    for (const std::string& name : names) {
        const std::string path = io::pathInside(folder, name);
        switch (io::pathKind(path.c_str())) {
            case io::PathKind::Directory:
                if (depth + 1 < kMaxFolderDepth) searchFolder(path, depth + 1);
                break;
            case io::PathKind::RegularFile: {
                // Only regular files are opened: a FIFO in a folder would hold the search.
                std::vector<uint8_t> start;
                const io::ReadResult read = io::readFileStart(path.c_str(), kMagicBytes, &start);
                if (!read.ok()) {
                    note(false, path + ": " + read.error.message + "; left out");
                } else if (hasModuleMagic(start)) {
                    addFile(path);
                }
                break;
            }
            case io::PathKind::Unreachable:
                note(false, path + ": cannot be looked at; left out");
                break;
            default:
                break;
        }
    }
}

// The entries of a playlist, each classified as an operand would be; an entry that cannot be
// played is a refused note naming the playlist's line.
Error Classifier::readPlaylist(const std::string& path, int depth) {
    if (depth > kMaxPlaylistDepth) return Error{path + ": playlists name each other too deeply (more than 8)"};
    std::vector<uint8_t> bytes;
    const io::ReadResult read = io::readWholeFile(path.c_str(), kMaxPlaylistBytes, &bytes);
    if (!read.ok()) return Error{path + ": " + read.error.message};
    const bool here = io::pathFileName(path) == path;  // entries are then named as written
    const std::string folder = io::pathDirectory(path);
    forEachLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                [&](size_t number, std::string_view line) {
                    if (line.empty() || line.front() == '#') return true;
                    const std::string entry(line);
                    const std::string where = path + ":" + std::to_string(number) + ": ";
                    if (entry.find("://") != std::string::npos) {
                        note(true, where + entry + ": not a file (an address; only files are played)");
                        return true;
                    }
                    const std::string target = isAbsolute(entry) || here ? entry : io::pathInside(folder, entry);
                    if (const Error error = addPath(target, depth)) note(true, where + error.message);
                    return !stopped();
                });
    return {};
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            const int order = compareNumbers(a.substr(i, iEnd - i), b.substr(j, jEnd - j));
            if (order != 0) return order < 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        const char x = lowered(a[i]), y = lowered(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();  // the shorter one first
    return a < b;  // "Track01" and "track1": byte by byte, so the order is total
}

bool namedLikeModule(std::string_view path) { return endsWithAnyCase(path, ".hvl"); }

bool namedLikePlaylist(std::string_view path) {
    return endsWithAnyCase(path, ".m3u") || endsWithAnyCase(path, ".m3u8");
}

Error classifyInputs(const std::vector<std::string>& operands, const InputRules& rules, Inputs* inputs) {
    Classifier classifier(rules, inputs);
    for (size_t k = 0; k < operands.size() && !classifier.stopped(); ++k) {
        const bool mayBeOutput = rules.lastMayBeOutput && k + 1 == operands.size();
        if (operands[k].empty() && !mayBeOutput)
            return Error{"an operand is empty: a module, folder or playlist was meant"};
        if (Error error = mayBeOutput ? classifier.addLastOperand(operands[k]) : classifier.addOperand(operands[k]))
            return error;
    }
    return {};
}

}  // namespace tickplay::cli
