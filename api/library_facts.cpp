// The library's version and the numbers of the reasons a load fails, beside their texts.

#include "api/library_facts.h"

namespace tickplay::api {

// No default: a reason added to the loader fails to compile (-Wswitch) until it has a code.
tickplay_error errorCode(LoadError reason) {
    switch (reason) {
        case LoadError::None:
            return TICKPLAY_OK;
        // The same code covers two sources: the engine running out of memory while loading, and
        // tickplay_load_ex failing to allocate its handle or its copy of the image.
        case LoadError::OutOfMemory:
            return TICKPLAY_ERROR_OUT_OF_MEMORY;
        case LoadError::Truncated:
            return TICKPLAY_ERROR_TRUNCATED;
        case LoadError::TooManyPositions:
            return TICKPLAY_ERROR_TOO_MANY_POSITIONS;
        case LoadError::TrackTooLong:
            return TICKPLAY_ERROR_TRACK_TOO_LONG;
        case LoadError::TooManyInstruments:
            return TICKPLAY_ERROR_TOO_MANY_INSTRUMENTS;
        case LoadError::TooManyChannels:
            return TICKPLAY_ERROR_TOO_MANY_CHANNELS;
        case LoadError::BadStereoSeparation:
            return TICKPLAY_ERROR_BAD_STEREO_SEPARATION;
        case LoadError::NoPositions:
            return TICKPLAY_ERROR_NO_POSITIONS;
        case LoadError::ZeroTrackLength:
            return TICKPLAY_ERROR_ZERO_TRACK_LENGTH;
        case LoadError::BadTrackNumber:
            return TICKPLAY_ERROR_BAD_TRACK_NUMBER;
        case LoadError::BadSubsongStart:
            return TICKPLAY_ERROR_BAD_SUBSONG_START;
        case LoadError::BadNote:
            return TICKPLAY_ERROR_BAD_NOTE;
        case LoadError::BadWaveLength:
            return TICKPLAY_ERROR_BAD_WAVE_LENGTH;
        case LoadError::BadScriptWaveform:
            return TICKPLAY_ERROR_BAD_SCRIPT_WAVEFORM;
    }
    // Reached only by a value that is none of the enumerators above, such as a cast integer; it
    // still gives the caller a failure and not TICKPLAY_OK.
    return TICKPLAY_ERROR_NOT_A_MODULE;
}

}  // namespace tickplay::api

namespace {

// This text is kept here because the loader has no reason for it: its size parameter is a
// uint32_t, so tickplay_load_ex refuses a size above 4294967295 before the cast could cut it
// short.
constexpr const char* kTooLargeText = "not a module image (larger than 4 GiB)";

// The project's version (CMake's project()) and the header's must be one.
static_assert(TICKPLAY_VERSION_MAJOR == TICKPLAY_PROJECT_VERSION_MAJOR &&
                  TICKPLAY_VERSION_MINOR == TICKPLAY_PROJECT_VERSION_MINOR &&
                  TICKPLAY_VERSION_PATCH == TICKPLAY_PROJECT_VERSION_PATCH,
              "TICKPLAY_VERSION_* in tickplay.h differ from the version in CMakeLists.txt");

}  // namespace

extern "C" {

// The value is fixed when the library is compiled, so a program can compare it with the
// TICKPLAY_VERSION_NUMBER of the header it was built against.
unsigned tickplay_version(void) { return TICKPLAY_VERSION_NUMBER; }

// Goes back from a code to the loader's reason and fetches the text there, so the wording is kept
// in one place: LoadError::Truncated becomes TICKPLAY_ERROR_TRUNCATED in errorCode, and here that
// code leads to the text of Truncated. tickplay_load_ex passes the pointer to its caller uncopied,
// so a text returned here must outlive the call.
const char* tickplay_error_text(tickplay_error code) {
    using tickplay::LoadError;
    // A new loader reason needs a case here as well as in errorCode; without it the load still
    // fails with the right code, but its text is "unknown error".
    switch (code) {
        case TICKPLAY_OK:
            return tickplay::loadErrorText(LoadError::None);
        // tickplay_load_ex gives this code before the loader runs, for a null image as well as for
        // a missing magic.
        case TICKPLAY_ERROR_NOT_A_MODULE:
            return tickplay::kNoModuleMagicText;
        case TICKPLAY_ERROR_TOO_LARGE:
            return kTooLargeText;
        case TICKPLAY_ERROR_OUT_OF_MEMORY:
            return tickplay::loadErrorText(LoadError::OutOfMemory);
        case TICKPLAY_ERROR_TRUNCATED:
            return tickplay::loadErrorText(LoadError::Truncated);
        case TICKPLAY_ERROR_TOO_MANY_POSITIONS:
            return tickplay::loadErrorText(LoadError::TooManyPositions);
        case TICKPLAY_ERROR_TRACK_TOO_LONG:
            return tickplay::loadErrorText(LoadError::TrackTooLong);
        case TICKPLAY_ERROR_TOO_MANY_INSTRUMENTS:
            return tickplay::loadErrorText(LoadError::TooManyInstruments);
        case TICKPLAY_ERROR_TOO_MANY_CHANNELS:
            return tickplay::loadErrorText(LoadError::TooManyChannels);
        case TICKPLAY_ERROR_BAD_STEREO_SEPARATION:
            return tickplay::loadErrorText(LoadError::BadStereoSeparation);
        case TICKPLAY_ERROR_NO_POSITIONS:
            return tickplay::loadErrorText(LoadError::NoPositions);
        case TICKPLAY_ERROR_ZERO_TRACK_LENGTH:
            return tickplay::loadErrorText(LoadError::ZeroTrackLength);
        case TICKPLAY_ERROR_BAD_TRACK_NUMBER:
            return tickplay::loadErrorText(LoadError::BadTrackNumber);
        case TICKPLAY_ERROR_BAD_SUBSONG_START:
            return tickplay::loadErrorText(LoadError::BadSubsongStart);
        case TICKPLAY_ERROR_BAD_NOTE:
            return tickplay::loadErrorText(LoadError::BadNote);
        case TICKPLAY_ERROR_BAD_WAVE_LENGTH:
            return tickplay::loadErrorText(LoadError::BadWaveLength);
        case TICKPLAY_ERROR_BAD_SCRIPT_WAVEFORM:
            return tickplay::loadErrorText(LoadError::BadScriptWaveform);
    }
    // C callers can pass a number that is no code at all; they get a printable text, not null.
    return "unknown error";
}

}  // extern "C"
