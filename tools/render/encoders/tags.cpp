/*
 * Turns a render's tags into the ordered list of name and value pairs an encoder writes. Title,
 * encoder, comment, module and subsong are there on each call; the channel and loudness fields
 * depend on what the tags hold. The gain argument picks which convention the loudness is written
 * in, each with its own reference level.
 */
#include <cmath>
#include <cstdio>

#include "tools/render/encoders/encoders.h"

namespace tickplay::render {
namespace {

constexpr double kReplayGainReference = -18.0;  // LUFS: ReplayGain 2.0's reference loudness
constexpr double kR128Reference = -23.0;        // LUFS: EBU R128's, which Opus's R128 gain tags use
constexpr double kQ78 = 256.0;                  // R128_TRACK_GAIN is in 1/256 dB (Q7.8)

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::vector<TagField> tagFields(const Tags& tags, const std::string& encoderName, GainTags gain) {
    std::vector<TagField> fields;
    fields.push_back({"TITLE", tags.title});
    fields.push_back({"ENCODER", tags.encoder + " (" + encoderName + ")"});
    std::string comment = "rendered from " + tags.module;
    if (tags.subsong != 0) comment += ", subsong " + std::to_string(tags.subsong);
    if (tags.channel != 0) comment += ", channel " + std::to_string(tags.channel) + " alone";
    fields.push_back({"COMMENT", comment});
    fields.push_back({"TICKPLAY_MODULE", tags.module});
    fields.push_back({"TICKPLAY_SUBSONG", std::to_string(tags.subsong)});
    // Channel 0 is the mix and gets no field, while subsong 0 is written above as a plain 0.
    if (tags.channel != 0) fields.push_back({"TICKPLAY_CHANNEL", std::to_string(tags.channel)});
    if (tags.hasLoudness) {
        if (gain == GainTags::ReplayGain) {
            fields.push_back(
                {"REPLAYGAIN_TRACK_GAIN", formatted("%+.2f dB", kReplayGainReference - tags.loudnessLufs)});
            fields.push_back({"REPLAYGAIN_TRACK_PEAK", formatted("%.6f", tags.truePeak)});
        } else {
            // At -14 LUFS, (-23 + 14) * 256 gives -2304, where the ReplayGain branch writes -4.00
            // dB.
            double q78 = std::round((kR128Reference - tags.loudnessLufs) * kQ78);
            // Held to the signed 16-bit range: a gain of +128 dB would be 32768 and becomes 32767.
            q78 = q78 > 32767 ? 32767 : (q78 < -32768 ? -32768 : q78);
            fields.push_back({"R128_TRACK_GAIN", formatted("%.0f", q78)});
        }
    }
    return fields;
}

}  // namespace tickplay::render
