/*
 * Keeps the platform's table of outputs and answers name lookups from it. Each entry carries a
 * function instead of a device, so listing or finding names constructs none. `auto` is not an
 * entry: it is recognised by a test of its own, and findOutput answers null for it.
 */
#include "audio/output_device.h"

#include "audio/quiet_devices.h"
#ifdef _WIN32
#include "audio/waveout_device.h"
#else
#include "audio/alsa_device.h"
#endif

namespace tickplay::audio {
namespace {

// Each Device type gets its own static, constructed on the first call; later calls return the same
// address.
template <typename Device>
OutputDevice* theDevice() {
    static Device device;
    return &device;
}

// `auto` plays on the system's sound device; without one a capture is still made, at full speed,
// since nobody hears it (the player says so on standard error).
constexpr OutputChoice kChoices[] = {
#ifdef _WIN32
    {"waveout", "the Windows waveform-audio mapper", AutoUse::Tried, theDevice<WaveOutDevice>},
#else
    {"alsa", "the default ALSA PCM (libasound.so.2, loaded at run time)", AutoUse::Tried, theDevice<AlsaDevice>},
#endif
    {"silent", "no sound, at the real pace", AutoUse::Never, theDevice<SilentDevice>},
    {"fast", "no sound, as fast as the blocks render", AutoUse::CaptureFallback, theDevice<FastDevice>},
};

// Only `given` is folded to lower case, so `name` must already be lower case: "ALSA" matches
// "alsa".
bool sameNameAnyCase(const char* given, const char* name) {
    for (; *given != '\0' && *name != '\0'; ++given, ++name) {
        char c = *given;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *name) return false;
    }
    // Both strings must end together; otherwise "als" would match "alsa".
    return *given == '\0' && *name == '\0';
}

}  // namespace

std::span<const OutputChoice> outputChoices() { return kChoices; }

bool isAutoOutput(const char* name) {
    return name == nullptr || *name == '\0' || sameNameAnyCase(name, kAutoOutputName);
}

const OutputChoice* findOutput(const char* name) {
    if (name == nullptr) return nullptr;
    for (const OutputChoice& choice : kChoices)
        if (sameNameAnyCase(name, choice.name)) return &choice;
    return nullptr;
}

// Starts with the automatic name because the table does not contain it.
std::string outputNames() {
    std::string names = kAutoOutputName;
    for (const OutputChoice& choice : kChoices) names += std::string(", ") + choice.name;
    return names;
}

}  // namespace tickplay::audio
