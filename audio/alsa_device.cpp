#include "audio/alsa_device.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "io/console.h"

namespace tickplay::audio {
namespace {

constexpr const char* kDefaultPcm = "default";
constexpr unsigned long kPeriodFrames = 882;  // one block, 1/50 s
constexpr unsigned long kDevicePeriods = 8;   // the device buffer holds about eight blocks
constexpr int kWaitMilliseconds = 25;         // longest wait for room before the reset flag is looked at again

// libasound prints its complaints to standard error unless a handler takes them; the console
// shows only our own lines, so this one drops them.
extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

Error AlsaDevice::loadLibrary() {
    if (handle_ != nullptr) return {};
    void* handle = dlopen(alsa::kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return Error{std::string(alsa::kLibraryName) + " is not available"};
#define TICKPLAY_ALSA_LOAD(name, type)                                       \
    lib_.name = reinterpret_cast<alsa::Pointer<type>>(dlsym(handle, #name)); \
    if (lib_.name == nullptr) {                                              \
        dlclose(handle);                                                     \
        lib_ = alsa::Library{};                                              \
        return Error{std::string(alsa::kLibraryName) + " lacks " #name};     \
    }
    TICKPLAY_ALSA_FUNCTIONS(TICKPLAY_ALSA_LOAD)
#undef TICKPLAY_ALSA_LOAD
    handle_ = handle;
    lib_.snd_lib_error_set_handler(ignoreAlsaMessage);
    return {};
}

Error AlsaDevice::failure(const char* what, int error) const {
    return Error{std::string("ALSA: ") + what + ": " + lib_.snd_strerror(error)};
}

Error AlsaDevice::configure(const PcmFormat& format) {
    snd_pcm_hw_params_t* params = nullptr;
    int error = lib_.snd_pcm_hw_params_malloc(&params);
    if (error < 0) return failure("no memory for the hardware parameters", error);
    snd_pcm_uframes_t periodFrames = kPeriodFrames;
    snd_pcm_uframes_t bufferFrames = kPeriodFrames * kDevicePeriods;
    int direction = 0;
    const char* refused = nullptr;
    // Each step runs only while the ones before it succeeded; the first refusal is reported.
    auto step = [&](const char* what, auto&& call) {
        if (refused == nullptr && (error = call()) < 0) refused = what;
    };
    step("no configuration", [&] { return lib_.snd_pcm_hw_params_any(pcm_, params); });
    step("interleaved access refused",
         [&] { return lib_.snd_pcm_hw_params_set_access(pcm_, params, alsa::kAccessRwInterleaved); });
    step("16-bit samples refused", [&] { return lib_.snd_pcm_hw_params_set_format(pcm_, params, alsa::kFormatS16Le); });
    step("stereo refused", [&] { return lib_.snd_pcm_hw_params_set_channels(pcm_, params, format.channels); });
    step("44100 Hz refused", [&] { return lib_.snd_pcm_hw_params_set_rate(pcm_, params, format.samplesPerSecond, 0); });
    step("period size refused",
         [&] { return lib_.snd_pcm_hw_params_set_period_size_near(pcm_, params, &periodFrames, &direction); });
    step("buffer size refused",
         [&] { return lib_.snd_pcm_hw_params_set_buffer_size_near(pcm_, params, &bufferFrames); });
    step("parameters refused", [&] { return lib_.snd_pcm_hw_params(pcm_, params); });
    lib_.snd_pcm_hw_params_free(params);
    if (refused != nullptr) return failure(refused, error);
    return {};
}

Error AlsaDevice::openStream(const PcmFormat& format) {
    lost_ = false;
    holding_ = false;
    if (Error error = loadLibrary()) return error;
    // Non-blocking, so that a busy device fails the open instead of hanging it, and so that
    // the playback thread can look at the reset flag while it waits for room.
    int error = lib_.snd_pcm_open(&pcm_, kDefaultPcm, alsa::kStreamPlayback, alsa::kOpenNonblock);
    if (error < 0) {
        pcm_ = nullptr;
        return failure("cannot open the default PCM", error);
    }
    if (Error refused = configure(format)) {
        lib_.snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return refused;
    }
    return {};
}

void AlsaDevice::loseDevice(int error) {
    lost_ = true;
    pacer_.start();
    io::writeMessage(io::ConsoleStream::Error, {"tickplay: the sound device failed (", lib_.snd_strerror(error),
                                                "); playing on without sound\n"});
}

void AlsaDevice::playBuffer(const uint8_t* data, uint32_t length) {
    if (lost_) {
        pacer_.play(length, format_.avgBytesPerSecond);
        return;
    }
    const uint8_t* at = data;
    snd_pcm_uframes_t left = length / format_.blockAlign;
    // snd_pcm_writei does not return for a signal by itself; the reset flag is looked at after
    // every write and every wait for room.
    while (left > 0 && !resetPending()) {
        snd_pcm_sframes_t written = lib_.snd_pcm_writei(pcm_, at, left);
        if (written > 0) {
            at += snd_pcm_uframes_t(written) * format_.blockAlign;
            left -= snd_pcm_uframes_t(written);
        } else if (written == 0 || written == -EAGAIN) {
            lib_.snd_pcm_wait(pcm_, kWaitMilliseconds);
        } else if (int error = lib_.snd_pcm_recover(pcm_, int(written), 1); error < 0) {
            // Underruns and suspends are recovered above; anything else ends the sound.
            loseDevice(error);
            pacer_.play(uint32_t(left * format_.blockAlign), format_.avgBytesPerSecond);
            return;
        }
    }
}

void AlsaDevice::dropStream() {
    if (lost_) {
        pacer_.start();
        return;
    }
    lib_.snd_pcm_drop(pcm_);
    lib_.snd_pcm_prepare(pcm_);
    holding_ = false;  // a dropped stream is no longer paused
}

void AlsaDevice::holdStream(bool held) {
    if (lost_) return;
    if (held) {
        holding_ = lib_.snd_pcm_pause(pcm_, 1) == 0;
    } else if (holding_) {
        lib_.snd_pcm_pause(pcm_, 0);
        holding_ = false;
    }
}

void AlsaDevice::closeStream(bool playOut) {
    if (pcm_ == nullptr) return;
    if (playOut && !lost_) {
        // The sound the device still holds is played to its end: drain waits for it, which it
        // does only in blocking mode.
        lib_.snd_pcm_nonblock(pcm_, 0);
        lib_.snd_pcm_drain(pcm_);
    }
    lib_.snd_pcm_close(pcm_);
    pcm_ = nullptr;
}

}  // namespace tickplay::audio
