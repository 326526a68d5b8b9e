#pragma once
// The encoders behind makeEncoder, one file each. A format this build lacks gives null.

#include <memory>
#include <string>
#include <vector>

#include "tools/render/encoders/encoder.h"

namespace tickplay::render {

std::unique_ptr<Encoder> makePcmEncoder(bool wavHeader, ByteSink* sink);
std::unique_ptr<Encoder> makeFlacEncoder(ByteSink* sink);
std::unique_ptr<Encoder> makeOpusEncoder(const EncoderSettings& settings, ByteSink* sink);
std::unique_ptr<Encoder> makeMp3Encoder(const EncoderSettings& settings, ByteSink* sink);

// Text of the tags every format carries in words (Vorbis comments, ID3v2 frames), in order.
struct TagField {
    std::string name;   // "TITLE", "REPLAYGAIN_TRACK_GAIN", ...
    std::string value;  // UTF-8
};
enum class GainTags { ReplayGain, R128 };
std::vector<TagField> tagFields(const Tags& tags, const std::string& encoderName, GainTags gain);

}  // namespace tickplay::render
