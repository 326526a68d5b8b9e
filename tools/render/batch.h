#pragma once
// tickplay-render's collection mode: many inputs (modules, folders, playlists, -) into files
// named by a template, rendered side by side on worker threads; and the single MODULE OUTPUT form
// when it asks for what only this mode does (another format or rate, gain, loudness).
//
//   tickplay-render [OPTIONS] INPUT... -o DIR|TEMPLATE
//   tickplay-render [OPTIONS] --info [--json] INPUT...
//
// main.cpp keeps the options of the single form; the options of this mode are the table
// kCollectionOptions, which main.cpp adds to its own, and which takeCollectionOption reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/options.h"
#include "io/error.h"
#include "tools/render/job.h"

namespace tickplay::render {

// The options of the collection mode, in --help's order.
std::span<const cli::OptionDef> collectionOptions();

struct CollectionOptions {
    bool wanted = false;       // an option only this mode has was given (the single form then runs here too)
    bool outputGiven = false;  // -o
    std::string output;        // a folder, or a template with {fields}
    bool force = false;        // existing outputs are replaced
    uint32_t jobs = 0;         // worker threads; 0: the processors available to the process
    bool formatGiven = false;
    bool rateGiven = false;
    bool gainGiven = false;
    bool info = false;        // --info
    bool json = false;        // --json
    RenderSettings settings;  // the new settings; main.cpp fills in those of the single form
};

// The lines of --help after the options' own: the formats of this build, the template's fields.
std::string collectionHelp();

// Reads one option of collectionOptions() into *options. False when the option is not one of them.
bool takeCollectionOption(const cli::OptionValue& option, CollectionOptions* options, Error* error);

// The single form goes through this mode when OUTPUT's name asks for a format only this mode
// writes (.flac, .opus, .mp3); .wav and every other name keep today's bytes through main.cpp.
bool outputNeedsCollection(const std::string& output);

// Checks that the options fit together (exit 2 with the reason when not), then runs: --info, the
// collection into -o, or the single MODULE OUTPUT given here. The exit status: 0 done, 1 when
// any input or output failed (the rest done); a stop signal ends the program by that signal.
struct CollectionCommand {
    CollectionOptions options;
    std::vector<std::string> inputs;  // the operands (the single form: the module)
    std::string singleOutput;         // the single form's OUTPUT, else empty
    bool quiet = false;
};
int runCollection(const CollectionCommand& command);

// The processors this process may run on (its affinity mask), at least 1.
uint32_t processorsAvailable();

}  // namespace tickplay::render
