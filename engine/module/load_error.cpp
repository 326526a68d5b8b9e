/*
 * Turns a load result into a short, fixed English phrase by a plain switch that neither reads nor
 * changes any song state.
 */
#include "engine/module/song.h"

namespace tickplay {

// Returns a string literal, so the pointer stays valid for the whole run and must not be freed or
// written to.
const char* loadErrorText(LoadError error) {
    switch (error) {
        case LoadError::None:
            return "no error";
        case LoadError::OutOfMemory:
            return "out of memory";
        case LoadError::Truncated:
            return "truncated";
        case LoadError::TooManyPositions:
            // The limits in these texts are typed out, not built from constants, so a changed
            // limit needs its text changed too.
            return "more than 1000 positions";
        case LoadError::TrackTooLong:
            return "more than 64 rows per track";
        case LoadError::TooManyInstruments:
            return "more than 64 instruments";
        case LoadError::TooManyChannels:
            return "more than 16 channels";
        case LoadError::BadStereoSeparation:
            return "stereo separation above 4";
        case LoadError::NoPositions:
            return "no positions";
        case LoadError::ZeroTrackLength:
            return "track length of 0";
        case LoadError::BadTrackNumber:
            return "position names a track that is not stored";
        case LoadError::BadSubsongStart:
            return "subsong starts beyond the position list";
        case LoadError::BadNote:
            return "row note above 60";
        case LoadError::BadWaveLength:
            return "instrument wave length code above 5";
        case LoadError::BadScriptWaveform:
            // Selector 0 keeps the wave and 1..4 pick one, so 5 is the first bad value.
            return "script waveform selector above 4";
    }
    // Reached by every value without a case above, so the result is never null.
    return "not a module image";
}

}  // namespace tickplay
