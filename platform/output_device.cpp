/*
 * Turns a backend name into a kind, and a kind into the one device object that serves it. The two
 * steps are separate: a name can be valid here and still have no device on this platform, so
 * callers check both the parse result and the returned pointer.
 */
#include "platform/output_device.h"

#include <cstring>

#include "platform/quiet_devices.h"
#ifdef _WIN32
#include "platform/waveout_device.h"
#else
#include "platform/alsa_device.h"
#endif

namespace tickplay::platform {

bool parseOutputKind(const char* text, OutputKind* kind) {
    struct Name {
        const char* name;
        OutputKind kind;
    };
    static constexpr Name kNames[] = {{"auto", OutputKind::Auto},     {"alsa", OutputKind::Alsa},
                                      {"waveout", OutputKind::WaveOut}, {"silent", OutputKind::Silent},
                                      {"fast", OutputKind::Fast}};
    if (text == nullptr || *text == '\0') {
        *kind = OutputKind::Auto;
        return true;
    }
    // The match is exact and case-sensitive. For an unknown name *kind keeps its old value.
    for (const Name& entry : kNames) {
        if (std::strcmp(text, entry.name) == 0) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

OutputDevice* outputDevice(OutputKind kind) {
    switch (kind) {
        case OutputKind::Silent: {
            // Built on the first request for this kind, so backends nobody asks for are never
            // constructed.
            static SilentDevice silent;
            return &silent;
        }
        case OutputKind::Fast: {
            static FastDevice fast;
            return &fast;
        }
#ifdef _WIN32
        // Both kinds share one object, so asking for either gives the same device and the same
        // open state.
        case OutputKind::Auto:
        case OutputKind::WaveOut: {
            static WaveOutDevice waveOut;
            return &waveOut;
        }
        case OutputKind::Alsa: return nullptr;
#else
        case OutputKind::Auto:
        case OutputKind::Alsa: {
            static AlsaDevice alsa;
            return &alsa;
        }
        case OutputKind::WaveOut: return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace tickplay::platform
