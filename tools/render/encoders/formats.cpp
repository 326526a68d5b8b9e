/*
 * Keeps the table of output formats, answers lookups by format, name or file extension, and
 * creates the matching encoder. Build macros decide which rows are marked available, and the same
 * macros decide whether the library encoders' factories return an object or null. Lookups return
 * references or pointers into the constant table, so they stay valid for the whole run and are not
 * freed. The conversion to 16 bits also lives here, shared by the encoders that store integers.
 */
#include <cctype>
#include <cmath>

#include "tools/render/encoders/encoder.h"
#include "tools/render/encoders/encoders.h"

namespace tickplay::render {
namespace {

#ifdef TICKPLAY_HAVE_FLAC
constexpr bool kFlac = true;
#else
constexpr bool kFlac = false;
#endif
#ifdef TICKPLAY_HAVE_OPUS
constexpr bool kOpus = true;
#else
constexpr bool kOpus = false;
#endif
#ifdef TICKPLAY_HAVE_MP3
constexpr bool kMp3 = true;
#else
constexpr bool kMp3 = false;
#endif

// The flags stand in FormatInfo's order: available, lossy, frontTags, nativeRate44100. WAV must
// stay first, as formatInfo() falls back to the first row.
constexpr FormatInfo kFormats[] = {
    {Format::Wav, "wav", "WAV, 16-bit PCM (the default; the player's capture)", true, false, false, true},
    {Format::Raw, "raw", "headerless PCM, s16le, left first", true, false, false, true},
    {Format::Flac, "flac", "FLAC, lossless: decoded, the samples of the WAV", kFlac, false, true, true},
    {Format::Opus, "opus", "Ogg Opus, always 48000 Hz (resampled)", kOpus, true, true, false},
    {Format::Mp3, "mp3", "MP3 with an ID3v2.4 tag", kMp3, true, true, true},
};

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: tolower is undefined for negative values, which a plain char holding a
        // non-ASCII byte can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

constexpr float kFullScale = 32768.0f;

}  // namespace

std::span<const FormatInfo> formats() { return kFormats; }

const FormatInfo& formatInfo(Format format) {
    for (const FormatInfo& f : kFormats) {
        if (f.format == format) return f;
    }
    return kFormats[0];
}

const FormatInfo* findFormat(std::string_view name) {
    for (const FormatInfo& f : kFormats) {
        if (sameLetters(name, f.name)) return &f;
    }
    return nullptr;
}

const FormatInfo* formatOfPath(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "v1.2/song" has no extension. "song."
    // passes this test but has an empty one, which matches no format.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
    const std::string_view extension = path.substr(dot + 1);
    if (sameLetters(extension, "pcm")) return &formatInfo(Format::Raw);
    return findFormat(extension);
}

int16_t sampleToInt16(float sample, uint64_t* clipped) {
    // Rounding precedes the range tests, so 32767.4 becomes 32767 and is not counted as clipped.
    // Full scale is lopsided: 1.0 scales to 32768 and clips to 32767, while -1.0 gives exactly
    // -32768 and does not.
    const float scaled = std::nearbyint(sample * kFullScale);
    if (scaled > 32767.0f) {
        ++*clipped;
        return 32767;
    }
    if (scaled < -32768.0f) {
        ++*clipped;
        return -32768;
    }
    return static_cast<int16_t>(scaled);
}

std::unique_ptr<Encoder> makeEncoder(Format format, const EncoderSettings& settings, ByteSink* sink) {
    switch (format) {
        case Format::Wav:
            return makePcmEncoder(true, sink);
        case Format::Raw:
            return makePcmEncoder(false, sink);
        case Format::Flac:
            return makeFlacEncoder(sink);
        case Format::Opus:
            return makeOpusEncoder(settings, sink);
        case Format::Mp3:
            return makeMp3Encoder(settings, sink);
    }
    return nullptr;
}

std::string encoderLibraries() {
    std::string lines;
    for (const FormatInfo& f : kFormats) {
        if (!f.available || f.format == Format::Wav || f.format == Format::Raw) continue;
        // A null sink is enough because only library() is called, never begin() or write().
        const auto encoder = makeEncoder(f.format, {}, nullptr);
        if (encoder) lines += std::string(f.name) + ": " + encoder->library() + "\n";
    }
    return lines;
}

}  // namespace tickplay::render
