#pragma once
// The output formats of tickplay-render behind one small interface: an Encoder takes the
// samples of one output as they are rendered and writes its bytes to a ByteSink, in order, from
// the first byte to the last. Where a format keeps facts at the front that are known only at the
// end (FLAC's sample count and checksum, the MP3 info frame), the encoder rewrites them when the
// sink can (a regular file); otherwise they stay as begin() wrote them.
//
//     std::unique_ptr<Encoder> encoder = makeEncoder(Format::Flac, settings, &sink);
//     if (Error e = encoder->begin(stream, tags)) ...
//     encoder->write(samples); ...   // as many times as there are pieces
//     encoder->finish();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "io/error.h"

namespace tickplay::render {

enum class Format { Wav, Raw, Flac, Opus, Mp3 };

struct FormatInfo {
    Format format;
    const char* name;      // --format's value, and the extension of its files
    const char* summary;   // for --help
    bool available;        // this build has the library it needs
    bool lossy;            // decoded, it is near the samples, not equal to them
    bool frontTags;        // its tags stand before the sound (measured loudness must be known first)
    bool nativeRate44100;  // it takes 44100 Hz as it is (Opus encodes at 48000 Hz only)
};

// Every format, in --help's order.
std::span<const FormatInfo> formats();
const FormatInfo& formatInfo(Format format);
// The format of that name ("flac"), in any case, or null.
const FormatInfo* findFormat(std::string_view name);
// The format a file name's extension names (".flac", any case; ".pcm" is raw), or null.
const FormatInfo* formatOfPath(std::string_view path);

// What the encoder is given.
struct StreamInfo {
    uint32_t rate = 44100;  // frames per second of the samples written
    uint64_t frames = 0;    // frames that will be written, exactly
};

// The tags of an output, in UTF-8 (text from a module made valid and free of control characters).
struct Tags {
    std::string title;     // the module's title; "(channel 3)" added for a stem
    std::string module;    // the module's file name
    uint32_t subsong = 0;  // 0: the whole song
    int channel = 0;       // 1..16 for a stem, 0 for the mix
    std::string encoder;   // "tickplay-render 1.0.0"; the encoder adds its library's name
    bool hasLoudness = false;
    double loudnessLufs = 0;  // integrated loudness, EBU R128, LUFS
    double truePeak = 0;      // true peak, linear (1.0 = full scale)
};

// The level of a lossy format. 0: the format's default.
struct EncoderSettings {
    uint32_t bitrateKbps = 0;  // Opus: the VBR target (default 128); MP3: the ABR mean (default VBR -V 2)
};

// One piece of samples, interleaved stereo, left first: 16-bit integers (the exact stream) or
// floats of full scale 1.0 (after gain or resampling; beyond +-1 they saturate where stored).
struct Samples {
    const int16_t* pcm = nullptr;  // set, or
    const float* real = nullptr;   // set
    size_t frames = 0;
};

// Where an encoder's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Error write(const void* data, size_t size) = 0;
    // Writes over bytes already written, at `offset` from the start; false from canRewrite() when
    // the sink is a pipe or a device, where nothing can be taken back.
    virtual bool canRewrite() const = 0;
    virtual Error rewrite(uint64_t offset, const void* data, size_t size) = 0;
    virtual uint64_t written() const = 0;  // bytes written so far (rewrites not counted)
};

class Encoder {
public:
    virtual ~Encoder() = default;
    virtual Error begin(const StreamInfo& stream, const Tags& tags) = 0;
    virtual Error write(const Samples& samples) = 0;
    virtual Error finish() = 0;
    // The library and its version, for the ENCODER tag and --version ("libFLAC 1.4.2").
    virtual std::string library() const = 0;
};

// An encoder of an available format.
std::unique_ptr<Encoder> makeEncoder(Format format, const EncoderSettings& settings, ByteSink* sink);

// Conversion to 16 bits: rounded to nearest, saturating at the 16-bit range; *clipped counts the
// samples that were beyond it.
int16_t sampleToInt16(float sample, uint64_t* clipped);

// The libraries every available format uses, with their versions, one line each, for --version.
std::string encoderLibraries();

}  // namespace tickplay::render
