#pragma once
// One render of tickplay-render's collection mode: a module's subsong to one output (the mix),
// or with stems to one output per channel heard (and the mix if asked) from one replay. The
// steps, each a pass over the song from its start:
//
//   1. the length: the blocks the player captures (unless --blocks), cut to what the format holds;
//   2. with --normalize: the loudness of the mix at unity gain, giving the gain to the target;
//   3. with gain tags to write before the sound (FLAC, Opus, MP3): the loudness of each output
//      as it will be written;
//   4. the output: fade, gain (saturating), resampling, the encoder, and the loudness of what was
//      written where step 3 did not measure it.
//
// At 44100 Hz without gain every sample is the engine's, exactly: no step touches it but the fade.
// Nothing is held but a block at a time (and the converter's and encoders' own state).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "io/error.h"
#include "tools/render/encoders/encoder.h"
#include "tools/render/loudness.h"

namespace tickplay::render {

constexpr uint32_t kRenderRate = 44100;  // the engine's rate: no resampling step at all

// What every output of every job shares, from the command line.
struct RenderSettings {
    uint32_t subsong = 0;      // 0: the whole song
    uint32_t loops = 1;        // 1..1000000
    bool fixedBlocks = false;  // --blocks given
    uint64_t blocks = 0;       // with fixedBlocks: exactly so many blocks of 1/50 s
    double fadeSeconds = 0;    // the last S seconds fade out linearly
    uint32_t muted = 0;        // bit n - 1: channel n silent (--mute)
    uint32_t soloed = 0;       // bit n - 1: channel n heard (--solo); 0: no solo
    double gainDb = 0;         // --gain, applied after the mix, saturating; 0: exact
    bool normalize = false;    // --normalize: the gain that brings the mix to normalizeLufs
    double normalizeLufs = -23;
    bool loudness = false;        // --loudness: measure, tag, report
    uint32_t rate = kRenderRate;  // output frames per second (Opus: always 48000)
    Format format = Format::Wav;
    EncoderSettings encoder;
    bool stems = false;         // one output per channel heard
    bool stemsWithMix = false;  // and the mix beside them
    std::string encoderTag;     // "tickplay-render 1.0.0"
};

// One file of a job and, once done, what was written.
struct JobOutput {
    int channel = 0;    // 0: the mix; 1..16: that channel alone (as --solo would render it)
    std::string path;   // where it goes; "-": standard output
    std::string shown;  // how messages name it
    // Filled by runJob:
    uint64_t frames = 0;      // frames written, at the output rate
    double gainDb = 0;        // the gain applied
    uint64_t clipped = 0;     // samples that the gain or the converter took past full scale
    Loudness loudness;        // measured when asked (--loudness, --normalize)
    bool readerGone = false;  // its write failed because the pipe's reader went away (| head)
};

// A module to render.
struct JobInput {
    const std::vector<uint8_t>* image = nullptr;
    std::string shown;     // how messages name it
    std::string fileName;  // its file name, for the tags ("standard input" for -)
};

// Shared with the batch around it: the stop request, and the blocks rendered for the progress.
struct JobContext {
    const std::atomic<bool>* stop = nullptr;      // raised: the job abandons its outputs and ends
    std::atomic<uint64_t>* blocksDone = nullptr;  // blocks of the output pass, added as they are rendered
    uint64_t* totalBlocks = nullptr;              // set to the job's length once known (may be null)
};

// The channels (1..16) that are heard with --mute and --solo in a song of `channelCount` channels.
std::vector<int> heardChannels(const RenderSettings& settings, unsigned channelCount);

// The output rate for the format: Opus encodes at 48000 Hz whatever is asked.
uint32_t outputRate(const RenderSettings& settings);

// Renders the job into its outputs. An error names what went wrong (the module's reason, or
// the output's "cannot write: ..."); every output is then removed, and so on a stop (*stopped
// is set). Warnings (a cut song, a fade longer than the render) go to *warnings.
Error runJob(const JobInput& input, const RenderSettings& settings, std::vector<JobOutput>* outputs,
             const JobContext& context, std::vector<std::string>* warnings, bool* stopped);

}  // namespace tickplay::render
