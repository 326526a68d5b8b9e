#pragma once
// The inputs a command line names, classified before anything plays, the same way for every
// program that plays or renders modules:
//
//   - a file that begins "HVL" is a module (by its content, whatever its name);
//   - a folder is searched for modules, its subfolders too, by content (other files are left
//     out quietly), in natural order: track2 before track10;
//   - a file named *.m3u or *.m3u8 is a playlist: one path a line, relative to the playlist's
//     folder, lines beginning with '#' left out; each entry is classified in turn;
//   - `-` is a module on standard input;
//   - a pipe or a FIFO (`tickplay <(cat x.hvl)`) is read once, whole, and then judged; nothing
//     is ever written into it, and every wait on it ends when the stop flag is raised.
//
// tickplay takes a WAV path as its last operand besides (InputRules::lastMayBeOutput): the last
// operand is the output when it is missing, a WAV file or an empty file, a FIFO nobody writes to,
// or a device, and is not named like a module (*.hvl).
//
//     cli::Inputs inputs;
//     if (const Error error = cli::classifyInputs(operands, rules, &inputs)) fail(error.message);

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"

namespace tickplay::cli {

// One module to play or render, in the order the inputs name it.
struct InputTrack {
    std::string path;            // the file to read at its turn; empty when `image` already holds the module
    std::string shown;           // how banners and messages name it: the path as found, or "standard input"
    std::vector<uint8_t> image;  // a module read whole while classifying (standard input, a pipe, a FIFO)
};

// Something found while classifying that the user is told before anything plays.
struct InputNote {
    bool refused;      // an entry the user named cannot be played (a program then ends with status 1); else a warning
    std::string text;  // "list.m3u:3: gone.hvl: no such module", not yet made safe to show (cli/safe_text.h)
};

struct InputRules {
    bool lastMayBeOutput = false;             // the last operand may be the output path
    const std::atomic<bool>* stop = nullptr;  // raised by a stop request: ends every wait on a pipe
};

struct Inputs {
    std::vector<InputTrack> tracks;
    std::vector<InputNote> notes;
    std::string output;        // the last operand, when it is the output path
    bool outputGiven = false;  // it is
    bool stopped = false;      // a stop request ended a wait: nothing more was classified
};

// Classifies `operands` in order into *inputs. An error, saying which operand and why, for an
// operand that can be neither played nor written ("typo.hvl: no such module", "notes.txt: not a
// module image (it does not begin with "HVL")"); nothing has been played or created then.
// Entries of playlists that cannot be played, unreadable entries of folders and folders without
// a module are notes instead, and classifying goes on.
Error classifyInputs(const std::vector<std::string>& operands, const InputRules& rules, Inputs* inputs);

// Natural order of names: runs of digits compare by their value (track2 before track10), the
// rest letter by letter without regard to case; names equal so compare byte by byte.
bool naturalLess(std::string_view a, std::string_view b);

// A name ending in ".hvl" (any case): a module the user means, never an output path.
bool namedLikeModule(std::string_view path);
// A name ending in ".m3u" or ".m3u8" (any case).
bool namedLikePlaylist(std::string_view path);

}  // namespace tickplay::cli
