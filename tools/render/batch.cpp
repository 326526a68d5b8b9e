/*
 * Renders a list of tracker modules into sound files, several side by side, and reports what
 * became of each. Parsed options are gathered one at a time into CollectionOptions; runCollection
 * then settles the format, refuses options that clash and starts a Collection. That first plans
 * single-threaded: it fixes the output template, expands the inputs into jobs and marks those
 * whose output names collide. Worker threads then take jobs by an atomic index, while the starting
 * thread draws progress and later sums up. The job list must not change once workers run; the
 * threads share atomic counters, a stop flag set by signals, and a console and folder list each
 * behind its own mutex.
 */
#include "tools/render/batch.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include "cli/inputs.h"
#include "cli/module_file.h"
#include "cli/options.h"
#include "cli/safe_text.h"
#include "cli/song_facts.h"
#include "engine/mixer/gain.h"
#include "engine/module/song.h"
#include "io/console.h"
#include "io/directory.h"
#include "io/file.h"
#include "io/stop_signals.h"
#include "tools/render/info.h"
#include "tools/render/json_lines.h"
#include "tools/render/resampler.h"

namespace tickplay::render {
namespace {

constexpr const char* kProgram = "tickplay-render";
constexpr uint32_t kMaxJobs = 256;
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr double kMinNormalizeLufs = -70;  // --normalize from -70 to 0 LUFS
constexpr uint64_t kMinKbps = 6;
constexpr uint64_t kMaxKbps = 510;
// The attribute is needed because the Emscripten build leaves out the waiting loop in run(), the
// one place that reads this constant.
[[maybe_unused]] constexpr double kProgressSeconds = 0.25;  // time between two updates of the progress line
constexpr uint32_t kOpusRate = 48000;

// takeCollectionOption matches these rows by their long name, so a row added here needs a branch
// there; without one the option is reported as not belonging to this table.
constexpr cli::OptionDef kOptions[] = {
    {'o', "output", "DIR|TEMPLATE", "into the folder DIR, or the files TEMPLATE names"},
    {0, "force", nullptr, "replace outputs that exist (without it they are skipped)"},
    {'j', "jobs", "N", "render N inputs side by side (default: every processor available)"},
    {0, "format", "NAME", "wav, raw, flac, opus or mp3 (default: OUTPUT's extension, else wav)"},
    {0, "bitrate", "KBPS", "Opus: the VBR target (default 128); MP3: the ABR mean (default VBR -V 2)"},
    {0, "rate", "HZ", "resample to HZ, 8000 to 192000 (default 44100: the exact stream)"},
    {0, "gain", "DB", "gain after the mix in whole dB, -30 to +12, as the player's (default 0: every sample as mixed)"},
    {0, "loudness", nullptr, "measure each output (EBU R128) and write the gain tags"},
    {0, "normalize", "LUFS", "scale each song to LUFS, -70 to 0 (saturating), measured first"},
    {0, "stems", nullptr, "one output per channel heard, from one replay (as --solo K each)"},
    {0, "mix", nullptr, "with --stems: the mix as well"},
    {0, "info", nullptr, "print what each INPUT holds instead of rendering it"},
    {0, "json", nullptr, "with --info, and when rendering: one JSON object a line on standard output"},
};

// A number with an optional sign and fraction ("-3", "2.5"), from min to max.
Error parseSignedDecimal(const cli::OptionValue& option, double min, double max, double* value) {
    const std::string& text = option.value;
    // Steps over one leading sign. An empty text, or a sign with nothing after it, leaves i at the
    // end and so fails before the scan begins.
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false, point = false, ok = i < text.size();
    for (; i < text.size() && ok; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            ok = false;
        }
    }
    // The scan has to come first: strtod alone would also take exponents, hexadecimal, "inf" and
    // "nan", and would ignore trailing text. The digits flag refuses a lone "." or "-.", which the
    // scan lets through.
    const double parsed = ok && digits ? std::strtod(text.c_str(), nullptr) : 0;
    if (!ok || !digits || parsed < min || parsed > max) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", min, max);
        return Error{option.name + ": '" + text + "' is not a number from " + range};
    }
    *value = parsed;
    return {};
}

}  // namespace

std::span<const cli::OptionDef> collectionOptions() { return kOptions; }

// Returns whether the option is one of this table's, not whether its value was good: a bad value
// also returns true and is told through *error, so a caller must look at both. Rules between
// options wait for checkCombination, since the order on the command line is free.
bool takeCollectionOption(const cli::OptionValue& option, CollectionOptions* o, Error* error) {
    const std::string name = option.def->longName;
    uint64_t n = 0;
    RenderSettings& s = o->settings;
    if (name == "output") {
        o->outputGiven = true;
        o->output = option.value;
        if (o->output.empty()) *error = Error{option.name + ": an empty path"};
    } else if (name == "force") {
        o->force = true;
    } else if (name == "jobs") {
        *error = cli::parseDecimal(option, 1, kMaxJobs, &n);
        // The minimum of 1 keeps 0 free to mean that no number was given; run() then asks
        // processorsAvailable.
        o->jobs = static_cast<uint32_t>(n);
    } else if (name == "format") {
        const FormatInfo* format = findFormat(option.value);
        if (format == nullptr) {
            *error = Error{option.name + ": '" + option.value + "' is no format (wav, raw, flac, opus, mp3)"};
        } else if (!format->available) {
            *error = Error{option.name + ": this build writes no " + format->name + " (only wav and raw)"};
        } else {
            o->formatGiven = true;
            s.format = format->format;
        }
    } else if (name == "bitrate") {
        *error = cli::parseDecimal(option, kMinKbps, kMaxKbps, &n);
        // A bitrate of 0 cannot be given, so checkCombination reads a nonzero value as "--bitrate
        // was used".
        s.encoder.bitrateKbps = static_cast<uint32_t>(n);
    } else if (name == "rate") {
        *error = cli::parseDecimal(option, kMinRate, kMaxRate, &n);
        s.rate = static_cast<uint32_t>(n);
        o->rateGiven = true;
        // The engine's own rate needs no resampling, so --rate 44100 is accepted in a build
        // without a resampler.
        if (!*error && s.rate != kRenderRate && !resamplerAvailable())
            *error = Error{option.name + ": this build has no resampler (only 44100 Hz)"};
    } else if (name == "gain") {
        int db = 0;  // the player's gain, whole decibels (engine/mixer/gain.h)
        *error = cli::parseGain(option, kMinGainDb, kMaxGainDb, &db);
        s.gainDb = db;
        // Remembered apart from the value because --gain 0 still counts as given when --normalize
        // is there too.
        o->gainGiven = true;
    } else if (name == "loudness") {
        s.loudness = true;
        if (!loudnessAvailable()) *error = Error{option.name + ": this build cannot measure loudness"};
    } else if (name == "normalize") {
        *error = parseSignedDecimal(option, kMinNormalizeLufs, 0, &s.normalizeLufs);
        s.normalize = true;
        if (!*error && !loudnessAvailable()) *error = Error{option.name + ": this build cannot measure loudness"};
    } else if (name == "stems") {
        s.stems = true;
    } else if (name == "mix") {
        s.stemsWithMix = true;
    } else if (name == "info") {
        o->info = true;
    } else if (name == "json") {
        o->json = true;
        if (!jsonAvailable()) *error = Error{option.name + ": this build has no JSON library"};
    } else {
        return false;
    }
    // Reached for each option recognised above, also when its value was refused; an unknown name
    // has returned before this and leaves wanted as it was.
    o->wanted = true;
    return true;
}

// Builds the text at run time from the format table, so the formats listed are those this build
// can write.
std::string collectionHelp() {
    std::string text =
        "  With -o DIR each INPUT goes to DIR/NAME.EXT (modules found in a folder keep their\n"
        "  subfolders); a TEMPLATE names the files with the fields {name} (the module's file\n"
        "  name without extension), {dir} (its subfolder under the folder named), {subsong},\n"
        "  {channel} (01..16 with --stems, mix for the mix) and {ext}; {{ and }} are braces.\n"
        "  An output that exists is skipped with a line saying so unless --force; a failed\n"
        "  input is named with its reason and the rest are rendered (exit status 1).\n"
        "  Formats of this build (by --format, else by the output's extension):\n";
    for (const FormatInfo& f : formats()) {
        if (!f.available) continue;
        char line[160];
        std::snprintf(line, sizeof line, "    %-6s%s\n", f.name, f.summary);
        text += line;
    }
    bool missing = false;
    for (const FormatInfo& f : formats()) missing = missing || !f.available;
    if (missing) {
        text += "  This build writes WAV and raw only: it has none of the encoding libraries";
        text += resamplerAvailable() ? ".\n" : ", nor the resampler and loudness meter (--rate, --loudness).\n";
    }
    text +=
        "  Gain and normalizing saturate at full scale (the count is reported); at 44100 Hz\n"
        "  without them every sample is the exact stream. Tags: title, the module's file name,\n"
        "  the subsong, the encoder; with --loudness ReplayGain (FLAC, MP3) or R128 (Opus).\n";
    return text;
}

// True for a recognised extension other than those of WAV and raw. An unknown extension gives
// false, so such a path does not by itself ask for this code.
bool outputNeedsCollection(const std::string& output) {
    const FormatInfo* format = formatOfPath(output);
    return format != nullptr && format->format != Format::Wav && format->format != Format::Raw;
}

// The affinity mask is asked first because it respects limits set on the process: pinned to 2 of
// 16 processors, it gets 2 workers by default. If the call fails, as it does when the kernel's
// mask is larger than cpu_set_t, the standard library's count is used.
uint32_t processorsAvailable() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when it cannot tell; the default must still give one
    // worker.
    return count > 0 ? count : 1;
}

namespace {

// ---- Messages: one line each, never on top of the progress line ----

class Console {
public:
    explicit Console(bool progress) : progress_(progress) {}

    void error(const std::string& what, const std::string& why) { line(what + ": " + why); }
    void warning(const std::string& what, const std::string& why) { line("warning: " + what + ": " + why); }
    // Wipes the progress line before writing, under the same lock, so that a worker's message
    // starts on a clean line and two messages cannot mix. The next progress() call draws the line
    // again.
    void line(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        clear();
        std::fprintf(stderr, "%s: %s\n", kProgram, cli::safeText(text).c_str());
        std::fflush(stderr);
    }
    // No newline is added, so the text must bring its own. The flush lets a reader in a pipeline
    // have each object when it is written rather than when a buffer fills.
    void json(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    void progress(const std::string& text) {
        if (!progress_) return;
        std::lock_guard<std::mutex> hold(mutex_);
        // The carriage return goes back to the line's start and the escape sequence erases what is
        // right of the new text; without it a shorter line would leave the tail of a longer one.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void endProgress() {
        std::lock_guard<std::mutex> hold(mutex_);
        clear();
    }

private:
    // The caller must hold mutex_. Taking it here would deadlock, since a std::mutex cannot be
    // locked twice by one thread.
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

    bool progress_;
    bool shown_ = false;
    std::mutex mutex_;
};

// ---- The stop request ----

std::atomic<bool> stopRequested{false};
// Holds 0 until a stop signal comes, then the number of the first one.
std::atomic<int> stopSignal{0};

#ifndef _WIN32
// The first stop signal asks the workers to stop after the block in hand, each removing its
// unfinished outputs; a second one removes whatever temporary files are left at once and ends
// the program (the file layer's handler, installed again here).
extern "C" void requestStop(int signalNumber) {
    int none = 0;
    // Swaps the number in if none is stored yet, so a second, different signal does not replace
    // the first. It is stored before the flag is raised, so a thread that sees the flag also finds
    // the number. Atomics are used because a signal handler must not wait for a mutex.
    stopSignal.compare_exchange_strong(none, signalNumber);
    stopRequested.store(true);
    io::removeTemporaryFilesOnStop();
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    // While the handler runs, the other stop signals are held back too, so it is not interrupted
    // halfway by one of them.
    for (int sig : io::kStopSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : io::kStopSignals) {
        struct sigaction previous {};
        sigaction(sig, nullptr, &previous);
        // A signal that was already ignored when the program started stays ignored, as nohup
        // arranges for SIGHUP.
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

void endByStopSignal() {
    // With no signal recorded this simply returns, and the caller goes on to its own exit status.
    if (const int sig = stopSignal.load()) io::endBySignal(sig);
}
#else
// On Windows a console stop is the file layer's: the temporary files go, and the program ends.
void catchStopSignals() {}
void endByStopSignal() {}
#endif

// ---- Output names ----

struct NameFields {
    std::string dir;   // the folder under the folder named on the command line, with a trailing '/'
    std::string name;  // the module's file name without its extension
    // Stays 0 when the settings choose no subsong; a template that uses {subsong} then gets "0" in
    // its names.
    uint32_t subsong = 0;
    std::string channel;  // "01".."16", "mix"
    std::string ext;
};

// These must agree with the comparisons in expandTemplate: a name listed here but not handled
// there would pass checkTemplate and then expand to nothing.
constexpr const char* kFieldNames[] = {"dir", "name", "subsong", "channel", "ext"};

// The template with its fields filled in; {{ and }} are braces.
std::string expandTemplate(const std::string& pattern, const NameFields& f) {
    // The pattern must have passed checkTemplate, since the search for a closing brace below is
    // not checked again. With name "song" and ext "flac", "{{a}}-{name}.{ext}" becomes
    // "{a}-song.flac".
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Doubled braces are tested before fields, from left to right. In "{name}}}" the first
        // closing brace ends the field and the next two give one brace: "song}".
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        const size_t end = pattern.find('}', i);
        const std::string field = pattern.substr(i + 1, end - i - 1);
        // Values go straight to the output and are not scanned again, so braces in a module's own
        // file name come out unchanged.
        if (field == "dir") out += f.dir;
        if (field == "name") out += f.name;
        if (field == "subsong") out += std::to_string(f.subsong);
        if (field == "channel") out += f.channel;
        if (field == "ext") out += f.ext;
        i = end;
    }
    return out;
}

// An error for a template that names a field we lack or leaves a brace open; the fields it uses.
Error checkTemplate(const std::string& pattern, std::vector<std::string>* used) {
    // Walks the pattern with the same steps as expandTemplate, so that both agree on what is a
    // field and what is a doubled brace.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            ++i;
            continue;
        }
        if (c == '}') return Error{"--output: a '}' without its '{' (write }} for a brace)"};
        if (c != '{') continue;
        const size_t end = pattern.find('}', i);
        if (end == std::string::npos) return Error{"--output: a '{' without its '}' (write {{ for a brace)"};
        const std::string field = pattern.substr(i + 1, end - i - 1);
        bool known = false;
        for (const char* name : kFieldNames) known = known || field == name;
        // An empty field, "{}", matches no known name and is refused here as well.
        if (!known)
            return Error{"--output: no field {" + field + "} (there are {dir} {name} {subsong} {channel} {ext})"};
        // A field used twice is listed twice; uses() asks just whether it is there.
        used->push_back(field);
        i = end;
    }
    return {};
}

bool uses(const std::vector<std::string>& fields, const char* name) {
    return std::find(fields.begin(), fields.end(), name) != fields.end();
}

std::string withoutExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Cuts at the last dot, so "a.b.xm" gives "a.b". A name whose last dot is its first character,
    // such as ".mod", is kept whole, or nothing would be left of it.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string channelField(int channel) {
    // Channels count from 1, which leaves 0 to stand for the whole mix in this file.
    if (channel == 0) return "mix";
    char text[8];
    std::snprintf(text, sizeof text, "%02d", channel);
    return text;
}

// ---- The plan ----

// {channel} left open in a job's key until its song is loaded: NUL, which no file name holds.
constexpr char kOpenChannel = '\0';

// A module read from standard input (a pipe or FIFO named on the command line has its name).
bool fromStandardInput(const cli::InputTrack& track) { return track.path.empty() && track.shown == "standard input"; }

struct Track {
    cli::InputTrack input;
    std::string dir;  // {dir}
};

// One input with the names it will write. plan() fills it in completely, and after that a single
// worker handles it, so its fields need no lock.
struct Job {
    Track track;
    std::string key;  // the outputs' names with the channel left open: equal keys, equal files
    bool duplicate = false;
    std::string firstWithKey;  // the input that has these outputs, for a duplicate
};

// Raised by the workers and read by the starting thread while they still run, hence atomics.
// jobsDone counts inputs, whereas written and skipped count output files, so one input rendered
// into stems can add several to those.
struct Totals {
    std::atomic<uint64_t> blocksDone{0};  // blocks of output passes rendered
    std::atomic<uint32_t> jobsDone{0};
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> skipped{0};
    std::atomic<uint32_t> failed{0};
};

// Holds one run from plan to summary. The command and the console are not owned and must outlive
// it; the job index and the totals are not reset, so an object serves for one run().
class Collection {
public:
    Collection(const CollectionCommand& command, Console* console)
        : c_(command), s_(command.options.settings), console_(console) {}

    int run();

private:
    Error plan();
    void addOperand(const std::string& operand);
    void runWorker();
    void runOne(Job& job);
    std::vector<JobOutput> outputsOf(const Job& job, const Song& song);
    void reportOutput(const Job& job, const JobOutput& o);
    void progressLine(double elapsed);
    Error makeFolder(const std::string& folder);

    const CollectionCommand& c_;
    RenderSettings s_;
    Console* console_;
    std::string pattern_;  // the output template
    std::vector<Job> jobs_;
    // Index of the next job that no worker has taken.
    std::atomic<size_t> next_{0};
    Totals totals_;
    // Set while planning, before any worker exists, and read after they are joined, so a plain
    // bool is enough.
    bool anyFailure_ = false;
    std::atomic<bool> readerGone_{false};
    // Guards running_, and goes with done_, through which a finishing worker wakes the starting
    // thread.
    std::mutex mutex_;
    std::condition_variable done_;
    std::mutex foldersMutex_;
    std::vector<std::string> folders_;  // made (or found) already: each is made once, not once a file
    uint32_t running_ = 0;
};

// Operands are classified one by one, so that a refused one costs just itself and the folder each
// module came from is still known for {dir}.
void Collection::addOperand(const std::string& operand) {
    cli::InputRules rules;
    rules.stop = &stopRequested;
    cli::Inputs inputs;
    if (Error error = cli::classifyInputs({operand}, rules, &inputs)) {
        console_->line(error.message);
        anyFailure_ = true;
        return;
    }
    for (const cli::InputNote& note : inputs.notes) {
        if (note.refused) {
            console_->line(note.text);
            anyFailure_ = true;
        } else {
            console_->line("warning: " + note.text);
        }
    }
    // Modules found in a folder keep their place under it: {dir}.
    const bool folder = operand != "-" && io::pathKind(operand.c_str()) == io::PathKind::Directory;
    const std::string prefix = folder ? io::pathInside(operand, "") : std::string();
    for (cli::InputTrack& t : inputs.tracks) {
        Track track{std::move(t), {}};
        // A test that the path starts with the folder. For the prefix "songs/", the path
        // "songs/a/b.xm" leaves "a/b.xm" and dir becomes "a/"; a module directly in the folder has
        // no slash left and dir stays empty.
        if (folder && track.input.path.rfind(prefix, 0) == 0) {
            const std::string inside = track.input.path.substr(prefix.size());
            const size_t slash = inside.find_last_of("/\\");
            if (slash != std::string::npos) track.dir = inside.substr(0, slash + 1);
        }
        jobs_.push_back(Job{std::move(track), {}, false, {}});
    }
}

// Settles the template before looking at any input, so that a bad one is refused before folders
// are searched. Returns an error for the template alone; refused inputs are printed and remembered
// in anyFailure_.
Error Collection::plan() {
    const FormatInfo& format = formatInfo(s_.format);
    if (!c_.singleOutput.empty()) {
        pattern_ = c_.singleOutput;
    } else if (c_.options.output.find('{') != std::string::npos) {
        pattern_ = c_.options.output;
    } else {
        std::string base = c_.options.output;
        pattern_.clear();
        // The folder's name becomes part of a template, so its braces are doubled for
        // expandTemplate to turn back into single ones: "out}" is written "out}}" and ends as
        // "out}". Undoubled, checkTemplate would refuse it.
        for (char ch : base) pattern_ += ch == '{' || ch == '}' ? std::string(2, ch) : std::string(1, ch);
        pattern_ = io::pathInside(pattern_, "{dir}{name}");
        // The suffixes keep outputs of one module apart. Folder "out", subsong 2 and stems as flac
        // give "out/{dir}{name}-s{subsong}-{channel}.{ext}", which for a/b.xm ends as
        // "out/a/b-s2-01.flac".
        if (s_.subsong != 0) pattern_ += "-s{subsong}";
        if (s_.stems) pattern_ += "-{channel}";
        pattern_ += ".{ext}";
    }
    // The single form's OUTPUT is a plain path, used as it stands, so braces in it have no meaning
    // and are not checked.
    if (c_.singleOutput.empty()) {
        std::vector<std::string> used;
        if (Error error = checkTemplate(pattern_, &used)) return error;
        // Without {channel} all stems of a song would have the same path.
        if (s_.stems && !uses(used, "channel"))
            return Error{"--stems writes a file per channel: the template needs {channel}"};
    }
    (void)format;
    for (const std::string& operand : c_.inputs) {
        if (stopRequested.load()) break;
        addOperand(operand);
    }
    // Outputs named alike are written once, by the first input that has them.
    std::map<std::string, std::string> firstOf;
    for (Job& job : jobs_) {
        NameFields f;
        f.dir = job.track.dir;
        f.name =
            fromStandardInput(job.track.input) ? "stdin" : withoutExtension(io::pathFileName(job.track.input.shown));
        f.subsong = s_.subsong;
        // How many channels there are is known once the song is loaded, so a marker goes in here
        // and outputsOf replaces it.
        f.channel = std::string(1, kOpenChannel);
        f.ext = format.name;
        job.key = c_.singleOutput.empty() ? expandTemplate(pattern_, f) : pattern_;
        const auto [at, added] = firstOf.emplace(job.key, job.track.input.shown);
        // emplace leaves the first entry in place and reports that nothing was added. With -o out,
        // the files a/song.xm and b/song.xm both lead to out/song.wav, so the second becomes a
        // duplicate of the first. It stays in the list, and runOne reports it as failed.
        if (!added) {
            job.duplicate = true;
            job.firstWithKey = at->second;
        }
    }
    return {};
}

std::vector<JobOutput> Collection::outputsOf(const Job& job, const Song& song) {
    std::vector<int> channels;
    if (s_.stems) {
        channels = heardChannels(s_, song.channelCount);
        // The mix comes after the channels, as channel 0.
        if (s_.stemsWithMix) channels.push_back(0);
    } else {
        channels.push_back(0);
    }
    std::vector<JobOutput> outputs;
    for (int channel : channels) {
        JobOutput o;
        o.channel = channel;
        std::string path = job.key;
        // Replaces each marker, as a template may use {channel} more than once, for example in a
        // folder and in the file name. The loop ends because channelField's text holds no NUL.
        for (size_t at; (at = path.find(kOpenChannel)) != std::string::npos;)
            path.replace(at, 1, channelField(channel));
        o.path = path;
        o.shown = path == "-" ? "standard output" : path;
        outputs.push_back(o);
    }
    return outputs;
}

void Collection::reportOutput(const Job& job, const JobOutput& o) {
    const uint32_t rate = outputRate(s_);
    // The JSON line is for standard output and does not depend on quiet, which silences just the
    // text for standard error further down.
    if (c_.options.json) {
        JsonLine line;
        line.text("output", o.path).text("module", job.track.input.shown).integer("subsong", s_.subsong);
        if (o.channel != 0) {
            line.integer("channel", o.channel);
        } else {
            line.null("channel");
        }
        line.text("format", formatInfo(s_.format).name)
            .integer("rate", rate)
            .integer("frames", static_cast<int64_t>(o.frames))
            .number("seconds", static_cast<double>(o.frames) / rate)
            .number("gain_db", o.gainDb)
            .integer("clipped_samples", static_cast<int64_t>(o.clipped));
        // An output without a measured loudness gets nulls, so both keys are present in each
        // object.
        if (o.loudness.measured) {
            line.number("loudness_lufs", o.loudness.lufs).number("true_peak_dbtp", peakDecibels(o.loudness.truePeak));
        } else {
            line.null("loudness_lufs").null("true_peak_dbtp");
        }
        console_->json(line.line());
    }
    if (c_.quiet) return;
    std::string text;
    char figures[160];
    if (s_.loudness || s_.normalize) {
        if (o.loudness.measured) {
            std::snprintf(figures, sizeof figures, "%.1f LUFS, true peak %.1f dBTP", o.loudness.lufs,
                          peakDecibels(o.loudness.truePeak));
            text = figures;
        } else {
            text = "silent, no loudness";
        }
        if (s_.normalize) {
            std::snprintf(figures, sizeof figures, ", gain %+.2f dB", o.gainDb);
            text += figures;
        }
    }
    if (o.clipped != 0) {
        text += (text.empty() ? "" : ", ") + std::to_string(o.clipped) + " samples saturated at full scale";
    }
    // An output with no loudness asked for and no clipped samples has nothing to tell and prints
    // no line.
    if (!text.empty()) console_->line(o.shown + ": " + text);
}

// The lock is held while the folder is made, so a second worker that needs the same one waits
// until it exists. A failure is not remembered, and a later job tries again.
Error Collection::makeFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(foldersMutex_);
    if (std::find(folders_.begin(), folders_.end(), folder) != folders_.end()) return {};
    if (Error error = io::makeDirectories(folder)) return error;
    folders_.push_back(folder);
    return {};
}

// Takes one input from its bytes to finished files. The order matters: names and collisions first,
// then loading, then the checks on each output, and rendering last, so a refused job has rendered
// nothing.
void Collection::runOne(Job& job) {
    const std::string& shown = job.track.input.shown;
    // Counts the job as one failure however many outputs it has, so each path that calls it must
    // return at once.
    auto fail = [&](const std::string& why) {
        console_->error(shown, why);
        totals_.failed.fetch_add(1);
        if (c_.options.json) console_->json(JsonLine().text("module", shown).text("error", why).line());
    };
    if (job.duplicate) {
        std::string named = job.key;
        // Puts the field's name back for the message, where the NUL marker would not be readable.
        for (size_t at; (at = named.find(kOpenChannel)) != std::string::npos;) named.replace(at, 1, "{channel}");
        fail("its output " + named + " is the output of " + job.firstWithKey +
             " already; give --output a template that tells them apart ({dir}, {name})");
        return;
    }
    // An input without a path, such as standard input, brings its bytes along; the others are read
    // now, by the worker, so that waiting jobs do not hold their files in memory.
    std::vector<uint8_t> image = job.track.input.image;
    if (!job.track.input.path.empty()) {
        if (Error error = readModuleFile(job.track.input.path, &image)) return fail(error.message);
    }
    SongPtr song;
    if (Error error = startSong(image, s_.subsong, &song)) return fail(error.message);
    // Muted and soloed channels are joined in one mask and checked against this song's channel
    // count, which can differ from input to input.
    if (Error error = checkNamedChannels(s_.muted | s_.soloed, song->channelCount)) return fail(error.message);
    std::vector<JobOutput> outputs = outputsOf(job, *song);
    // The song was started to check it and to count its channels. runJob is given the bytes
    // instead, so this copy is released before the rendering.
    song.reset();

    // What is there already is kept unless --force (the single form replaces its OUTPUT, as ever).
    const io::FileId module = job.track.input.path.empty() ? io::FileId{} : io::fileIdOf(job.track.input.path.c_str());
    std::vector<JobOutput> toWrite;
    for (JobOutput& o : outputs) {
        // Compares the files themselves and not their names. It stands before the test for
        // existing outputs, so that naming the module as output is a failure even without --force,
        // instead of a skip.
        if (o.path != "-" && io::sameFile(module, io::fileIdOf(o.path.c_str())))
            return fail(o.shown + ": is the module being rendered; give another output");
        if (c_.singleOutput.empty() && !c_.options.force && o.path != "-" &&
            io::pathKind(o.path.c_str()) != io::PathKind::Absent) {
            if (!c_.quiet) console_->line(o.shown + ": exists; skipped (--force replaces it)");
            totals_.skipped.fetch_add(1);
            if (c_.options.json) console_->json(JsonLine().text("output", o.path).text("skipped", "exists").line());
            continue;
        }
        if (c_.singleOutput.empty()) {
            const std::string folder = io::pathDirectory(o.path);
            // Reached just for outputs that will be written, so a run that skips everything
            // creates no folders.
            if (Error error = makeFolder(folder)) return fail(error.message);
        }
        toWrite.push_back(o);
    }
    // When all outputs exist already, the job ends here and does not count as failed.
    if (toWrite.empty()) return;

    // Points into image, which has to stay alive and unchanged until runJob returns.
    JobInput input{&image, shown, fromStandardInput(job.track.input) ? "standard input" : io::pathFileName(shown)};
    JobContext context{&stopRequested, &totals_.blocksDone, nullptr};
    std::vector<std::string> warnings;
    bool stopped = false;
    const Error error = runJob(input, s_, &toWrite, context, &warnings, &stopped);
    // Printed before the result is looked at, so warnings are shown for failed and stopped jobs
    // too.
    for (const std::string& w : warnings) console_->warning(shown, w);
    // A stopped job counts as neither written nor failed; run() prints one line for the whole
    // stop.
    if (stopped) return;
    for (const JobOutput& o : toWrite) {
        // The reader of standard output went away (| head): no error of ours, and no message.
        if (error && o.readerGone) {
            // Recorded for run(), which ends the program after the workers have finished. Other
            // jobs still go on until then.
            readerGone_.store(true);
            return;
        }
    }
    if (error) return fail(error.message);
    for (const JobOutput& o : toWrite) {
        totals_.written.fetch_add(1);
        reportOutput(job, o);
    }
}

void Collection::runWorker() {
    for (;;) {
        // fetch_add gives each index to one worker. With 3 jobs and 2 workers, the indexes 3 and 4
        // are also drawn, and each ends its worker's loop.
        const size_t k = next_.fetch_add(1);
        if (k >= jobs_.size() || stopRequested.load()) break;
        runOne(jobs_[k]);
        // Counts failed, skipped and duplicate jobs as well, so the progress line reaches the
        // total.
        totals_.jobsDone.fetch_add(1);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Changed under the mutex because run() tests it under the same mutex before going to sleep.
    --running_;
    done_.notify_all();
}

void Collection::progressLine(double elapsed) {
    const uint32_t done = totals_.jobsDone.load();
    const auto total = static_cast<uint32_t>(jobs_.size());
    const uint64_t blocks = totals_.blocksDone.load();
    const double audio = static_cast<double>(blocks) / kBlocksPerSecond;
    char text[200];
    std::string left = "-:--";
    // Needs one finished job to go by, which also keeps the division below away from zero.
    if (done > 0 && done < total) {
        // The mean time per finished job times the jobs left: 3 of 12 done after 30 seconds gives
        // 30 / 3 * 9 = 90 seconds. clockText counts in blocks, hence the conversion on the next
        // line.
        const double remaining = elapsed / done * (total - done);
        left = clockText(static_cast<uint64_t>(remaining * kBlocksPerSecond));
    }
    std::snprintf(text, sizeof text, "rendering: %u/%u files  %s of audio  %.0fx real time  %s left", done, total,
                  clockText(blocks).c_str(), elapsed > 0 ? audio / elapsed : 0.0, left.c_str());
    console_->progress(text);
}

int Collection::run() {
    if (Error error = plan()) cli::usageError(kProgram, error.message);
    // The clock starts after planning, so the time spent searching folders does not lower the
    // reported speed.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    uint32_t workers = c_.options.jobs != 0 ? c_.options.jobs : processorsAvailable();
    // More threads than jobs would have nothing to do. With no jobs this gives 0 workers, and the
    // waiting loop is passed over.
    if (workers > jobs_.size()) workers = static_cast<uint32_t>(jobs_.size());
#ifdef __EMSCRIPTEN__
    workers = jobs_.empty() ? 0 : 1;  // no threads under Node: the jobs run here, one after another
    for (Job& job : jobs_) {
        if (stopRequested.load()) break;
        runOne(job);
        totals_.jobsDone.fetch_add(1);
    }
#else
    std::vector<std::thread> threads;
    // Must be set before the first thread starts: a quick worker would otherwise lower it from 0,
    // and the unsigned count would wrap around.
    running_ = workers;
    for (uint32_t w = 0; w < workers; ++w) threads.emplace_back([this] { runWorker(); });
    {
        std::unique_lock<std::mutex> hold(mutex_);
        while (running_ > 0) {
            done_.wait_for(hold, std::chrono::duration<double>(kProgressSeconds));
            if (running_ == 0) break;
            // The lock is let go while the terminal is written to, so that finishing workers are
            // not held up by it.
            hold.unlock();
            progressLine(elapsed());
            hold.lock();
        }
    }
    // running_ reaches 0 slightly before the threads really end, so they still have to be joined;
    // destroying a joinable std::thread would terminate the program.
    for (std::thread& t : threads) t.join();
#endif
    console_->endProgress();
    const double seconds = elapsed();
    const uint32_t failed = totals_.failed.load();
    // The workers have ended by now and runJob has dealt with their unfinished outputs, so the
    // count of written files is final.
    if (stopRequested.load()) {
        console_->line("stopped: " + std::to_string(totals_.written.load()) +
                       " files written and complete; the unfinished ones removed");
        endByStopSignal();
        return 1;
    }
    if (readerGone_.load()) {
        // As the tools of a pipeline end when `head` has read enough: by SIGPIPE, quietly.
#ifndef _WIN32
        signal(SIGPIPE, SIG_DFL);
        // With the default action restored, this ends the process by the signal itself, which a
        // shell reports as status 141 (128 + 13). The return below serves where the signal does
        // not end it.
        raise(SIGPIPE);
#endif
        return 1;
    }
    const bool single = !c_.singleOutput.empty();
    if (!c_.quiet && !single) {
        const uint64_t blocks = totals_.blocksDone.load();
        char text[240];
        const uint32_t written = totals_.written.load();
        std::snprintf(text, sizeof text,
                      "%u file%s written, %u skipped, %u failed; %s of audio in %.1f s (%.0fx real time)", written,
                      written == 1 ? "" : "s", totals_.skipped.load(), failed,
                      clockText(blocks, ClockDigits::Tenths).c_str(), seconds,
                      seconds > 0 ? static_cast<double>(blocks) / kBlocksPerSecond / seconds : 0.0);
        console_->line(text);
    }
    // Refused operands and failed jobs give 1. Outputs skipped because they exist do not, so
    // repeating a finished run still succeeds.
    return anyFailure_ || failed != 0 ? 1 : 0;
}

// The options must fit together: a usage error (exit 2) when they do not.
void checkCombination(const CollectionCommand& c) {
    // Must run after the format is settled, because the rules on rate and bitrate depend on it.
    // refuse() is relied on not to come back.
    const CollectionOptions& o = c.options;
    const RenderSettings& s = o.settings;
    auto refuse = [](const std::string& why) { cli::usageError(kProgram, why); };
    if (o.info) {
        if (o.outputGiven) refuse("--info prints what the inputs hold: it takes no --output");
        if (c.inputs.empty()) refuse("missing INPUT");
        // With --info nothing is rendered, so the rules on outputs and formats below do not apply.
        return;
    }
    if (c.singleOutput.empty()) {
        if (!o.outputGiven)
            refuse(c.inputs.empty() ? "missing MODULE and OUTPUT"
                                    : "missing -o DIR or --output TEMPLATE (several inputs are rendered into files)");
        if (c.inputs.empty()) refuse("missing INPUT");
    }
    // Both the name and the file itself are tested, which catches a command such as "a.xm b.xm",
    // where the second module would be taken for the output.
    if (!c.singleOutput.empty() && c.singleOutput != "-" &&
        (cli::namedLikeModule(c.singleOutput) || looksLikeModule(c.singleOutput)))
        refuse("OUTPUT '" + c.singleOutput + "' is a module, not written over; to render several modules give -o DIR");
    if (o.json && c.singleOutput == "-") refuse("--json writes to standard output, where the sound goes: give a file");
    if (s.stems && !c.singleOutput.empty())
        refuse("--stems writes a file per channel: give -o DIR or --output TEMPLATE with {channel}");
    if (s.stemsWithMix && !s.stems) refuse("--mix goes with --stems");
    if (s.normalize && o.gainGiven) refuse("--gain and --normalize both set the level: give one");
    // --rate 44100 is let through like the default, and 48000 as the codec's own rate; 32000, for
    // example, is refused.
    if (s.format == Format::Opus && o.rateGiven && s.rate != kOpusRate && s.rate != kRenderRate)
        refuse("Opus is always 48000 Hz: --rate " + std::to_string(s.rate) + " does not fit it");
    if (s.format == Format::Mp3) {
        constexpr uint32_t kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        // --rate accepts any whole number from 8000 to 192000, so a value such as 96000 gets this
        // far and has to be refused for MP3.
        if (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), s.rate) == std::end(kMp3Rates))
            refuse("MP3 has no rate of " + std::to_string(s.rate) +
                   " Hz (8000 11025 12000 16000 22050 24000 32000 44100 48000)");
    }
    if (s.encoder.bitrateKbps != 0 && !formatInfo(s.format).lossy)
        refuse("--bitrate is for opus and mp3; " + std::string(formatInfo(s.format).name) + " takes none");
}

}  // namespace

int runCollection(const CollectionCommand& given) {
    // A copy, because the format may be filled in below. The Collection keeps a reference to it,
    // so it has to live until run() returns.
    CollectionCommand command = given;
    CollectionOptions& o = command.options;
    // The format from OUTPUT's extension or the template's, unless --format names it.
    if (!o.formatGiven) {
        const std::string& named = command.singleOutput.empty() ? o.output : command.singleOutput;
        const FormatInfo* format =
            formatOfPath(named.size() > 5 && named.compare(named.size() - 5, 5, ".{ext}") == 0 ? std::string() : named);
        // A name without a recognised extension, as most folders have, leaves the default format
        // in place.
        if (format != nullptr && format->available) o.settings.format = format->format;
        if (format != nullptr && !format->available)
            cli::usageError(kProgram, std::string("this build writes no ") + format->name + " (only wav and raw)");
    }
    checkCombination(command);
    if (o.info) return runInfo(command.inputs, o.settings.loops, o.json, &stopRequested);
    // Installed before planning, so that a stop during a long folder search is noticed too. --info
    // has returned by now and keeps the handlers that were there.
    catchStopSignals();
    // The progress line relies on terminal control sequences, which would clutter a log, so it is
    // drawn just when standard error is a terminal.
    Console console(!command.quiet && isatty(STDERR_FILENO) != 0);
    Collection collection(command, &console);
    return collection.run();
}

}  // namespace tickplay::render
