/*
 * Prints what each module holds, as a text block or as one JSON object a line. Each operand is
 * sorted into notes and tracks; each track is loaded into a Song and handed, with the module's
 * bytes, to one of two printers. The Song gives the names and counts, while the subsong lengths
 * are worked out from the bytes. A failure is reported and sets the exit status to 1, and the loop
 * goes on with the next track or operand.
 */
#include "tools/render/info.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cli/inputs.h"
#include "cli/module_file.h"
#include "cli/safe_text.h"
#include "cli/song_facts.h"
#include "engine/module/song.h"
#include "io/console.h"
#include "tools/render/json_lines.h"

namespace tickplay::render {
namespace {

// A name that fills its field has no terminating zero, so the length stops at the field's size.
// The view points into the caller's Song and must not outlive it.
std::string_view fieldText(const char* text, size_t size) { return std::string_view(text, strnlen(text, size)); }

double blocksToSeconds(uint64_t blocks) { return static_cast<double>(blocks) / kBlocksPerSecond; }

// The subsongs of a song: 0 (the whole song) and each one the module lists.
unsigned subsongsOf(const Song& song) { return unsigned{song.subsongCount} + 1; }

void printText(const cli::InputTrack& track, const std::vector<uint8_t>& image, const Song& song, uint32_t loops) {
    // Appended piece by piece: GCC 12 warns falsely on "text" + std::string temporaries here.
    std::string text = cli::safeText(track.shown);
    text.append("\n  title: ").append(songTitle(song));
    text.append("\n  channels: ").append(std::to_string(song.channelCount));
    text.append(", positions: ").append(std::to_string(song.positionCount));
    text.append(", instruments: ").append(std::to_string(song.instrumentCount));
    // "subsongs: 0 (1:49.7), 1 (0:20.0)": each one's length, "-:--" beyond the hour a count measures.
    text.append("\n  subsongs:");
    // Subsong 0 is the whole song, so a module that lists 2 subsongs prints three lengths: 0, 1
    // and 2.
    for (unsigned k = 0; k < subsongsOf(song); ++k) {
        const uint64_t blocks = songLengthBlocks(image, k, loops);
        text.append(k == 0 ? " " : ", ").append(std::to_string(k)).append(" (");
        text.append(blocks != 0 ? clockText(blocks, ClockDigits::Tenths) : clockText(0)).append(")");
    }
    text.append("\n");
    const std::string instruments = instrumentList(song);
    for (size_t at = 0; at < instruments.size();) {
        const size_t end = instruments.find('\n', at);
        // The + 1 takes the newline along, so each instrument line is indented and stays a line of
        // its own. The list's last line must end in a newline too: the next start is then the
        // list's size, which ends the loop.
        text.append("  ").append(instruments, at, end - at + 1);
        at = end + 1;
    }
    io::writeMessage(io::ConsoleStream::Out, {text});
}

void printJson(const cli::InputTrack& track, const std::vector<uint8_t>& image, const Song& song, uint32_t loops) {
    JsonLine line;
    // A track without a path has its bytes in memory already and is named "-".
    line.text("path", track.path.empty() ? std::string("-") : track.path)
        .text("title", fieldText(song.name, sizeof song.name))
        .integer("channels", song.channelCount)
        .integer("positions", song.positionCount);
    std::vector<JsonLine> subsongs;
    for (unsigned k = 0; k < subsongsOf(song); ++k) {
        const uint64_t blocks = songLengthBlocks(image, k, loops);
        JsonLine s;
        s.integer("subsong", k);
        if (blocks != 0) {
            s.integer("blocks", static_cast<int64_t>(blocks)).number("seconds", blocksToSeconds(blocks));
        } else {
            // Both keys stay in the object as null, so a script finds the same keys in each
            // subsong.
            s.null("blocks").null("seconds");  // longer than the hour a count measures
        }
        subsongs.push_back(s);
    }
    line.objects("subsongs", subsongs);
    std::vector<JsonLine> instruments;
    // Instruments are numbered from 1 and the array is indexed by that number, so the loop runs up
    // to and including the count.
    for (int i = 1; i <= song.instrumentCount; ++i) {
        const Instrument& in = song.instruments[i];
        instruments.push_back(JsonLine().integer("number", i).text("name", fieldText(in.name, sizeof in.name)));
    }
    line.objects("instruments", instruments);
    io::writeMessage(io::ConsoleStream::Out, {line.line()});
}

}  // namespace

int runInfo(const std::vector<std::string>& inputs, uint32_t loops, bool json, const std::atomic<bool>* stop) {
    int status = 0;
    // Reports a track that could not be read or loaded. With JSON the reason also goes to standard
    // output as an object with "path" and "error", so the module still has its line there.
    auto refused = [&](const std::string& shown, const std::string& why) {
        io::writeMessage(io::ConsoleStream::Error,
                         {"tickplay-render: ", cli::safeText(shown), ": ", cli::safeText(why), "\n"});
        if (json) io::writeMessage(io::ConsoleStream::Out, {JsonLine().text("path", shown).text("error", why).line()});
        status = 1;
    };
    for (const std::string& operand : inputs) {
        cli::InputRules rules;
        rules.stop = stop;
        cli::Inputs found;
        // Operands are classified one at a time, so an error in one leaves the others to be
        // printed.
        if (Error error = cli::classifyInputs({operand}, rules, &found)) {
            io::writeMessage(io::ConsoleStream::Error, {"tickplay-render: ", cli::safeText(error.message), "\n"});
            status = 1;
            continue;
        }
        for (const cli::InputNote& note : found.notes) {
            io::writeMessage(io::ConsoleStream::Error,
                             {"tickplay-render: ", note.refused ? "" : "warning: ", cli::safeText(note.text), "\n"});
            // A note that is only a warning leaves the exit status as it is.
            if (note.refused) status = 1;
        }
        for (const cli::InputTrack& track : found.tracks) {
            std::vector<uint8_t> image = track.image;
            // Only a track with a path is read from its file; otherwise the bytes it carries are
            // used.
            if (!track.path.empty()) {
                if (Error error = readModuleFile(track.path, &image)) {
                    refused(track.shown, error.message);
                    continue;
                }
            }
            SongPtr song;
            // Subsong 0 will do for both printers: they take just names and counts from this Song
            // and pass the image on for each length.
            if (Error error = startSong(image, 0, &song)) {
                refused(track.shown, error.message);
                continue;
            }
            if (json) {
                printJson(track, image, *song, loops);
            } else {
                printText(track, image, *song, loops);
            }
        }
    }
    return status;
}

}  // namespace tickplay::render
