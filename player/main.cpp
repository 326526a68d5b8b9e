// tickplay: plays the carried song on the sound device and, given a path, captures it as a WAV.
//
// Exit status: 0 when the song ended or the user stopped it (the capture finished), 1 on every
// failure (song rejected, no sound device, capture file or WAV file failures). Each failure
// prints ":-(" on standard output and one line with the reason on standard error.

#include <cstdlib>

#include "data/song_image.h"
#include "mixer/block.h"
#include "module/song.h"
#include "platform/console.h"
#include "platform/console_control.h"
#include "platform/output_device.h"
#include "platform/system_event.h"
#include "player/driver.h"
#include "player/wav_capture.h"
#include "waves/wave_bank.h"
#ifdef _WIN32
#include "platform/windows_text.h"
#endif

namespace tickplay {
namespace {

constexpr const char* kCompletionEventName = "WriteEvent";

// 44100 Hz, 16-bit, stereo PCM: the blocks as renderBlock lays them out.
constexpr uint16_t kBytesPerFrame = kBlockBytes / kFramesPerBlock;
constexpr platform::PcmFormat kOutputFormat = {
    1,                               // integer PCM
    2,                               // channels
    kOutputRate,                     // frames per second
    kOutputRate * kBytesPerFrame,    // bytes per second, 176400
    kBytesPerFrame,                  // bytes per frame
    16,                              // bits per sample
};

// Process-wide state of the player.
Song* song = nullptr;                        // from loadSong to closeOutput
platform::OutputDevice* device = nullptr;    // set once the device is open
OutputRing outputRing;                       // static: zero at start, never allocated

platform::CompletionEvent& completionEvent() {
    static platform::SystemEvent event(kCompletionEventName);
    return event;
}

void printFailure() { platform::writeMessage(platform::ConsoleStream::Out, {":-(\n"}); }

void printReason(std::string_view what, std::string_view why = {}) {
    if (why.empty())
        platform::writeMessage(platform::ConsoleStream::Error, {"tickplay: ", what, "\n"});
    else
        platform::writeMessage(platform::ConsoleStream::Error, {"tickplay: ", what, ": ", why, "\n"});
}

// Opens the device TICKPLAY_OUTPUT names. With `auto` and a capture asked for, a machine
// without a sound device still captures, on the silent device, and says so.
bool openDevice(bool capturing) {
    const char* choice = std::getenv("TICKPLAY_OUTPUT");
    platform::OutputKind kind;
    if (!platform::parseOutputKind(choice, &kind)) {
        printFailure();
        printReason("TICKPLAY_OUTPUT names no output (auto, alsa, waveout, silent, fast)", choice);
        return false;
    }
    platform::OutputDevice* chosen = platform::outputDevice(kind);
    if (chosen == nullptr) {
        printFailure();
        printReason("this system has no such output", choice);
        return false;
    }
    if (chosen->open(kOutputFormat, &completionEvent())) {
        device = chosen;
        return true;
    }
    if (kind == platform::OutputKind::Auto && capturing) {
        platform::OutputDevice* silent = platform::outputDevice(platform::OutputKind::Silent);
        platform::writeMessage(platform::ConsoleStream::Error, {"tickplay: no sound device (", chosen->failureText(),
                                                                "); capturing without sound\n"});
        if (silent->open(kOutputFormat, &completionEvent())) {
            device = silent;
            return true;
        }
        chosen = silent;
    }
    printFailure();
    printReason("no sound device", chosen->failureText());
    return false;
}

// Registers the stop handler, builds the tables, loads the carried song and opens the device.
bool openOutput(bool capturing) {
    platform::registerConsoleControlHandler();
    buildWaveBank();
    LoadError error = LoadError::None;
    song = loadSong(kSongImage, kSongImageLength, kOutputRate, &error);
    if (song == nullptr) {
        printFailure();
        printReason("the carried song is rejected", loadErrorText(error));
        return false;
    }
    completionEvent();
    return openDevice(capturing);
}

void closeOutput() {
    freeSong(song);
    if (device != nullptr) device->close();
}

int run(int argc, char** argv) {
    const char* wavPath = argc > 1 ? argv[1] : nullptr;
    if (!openOutput(wavPath != nullptr)) {
        closeOutput();
        return EXIT_FAILURE;
    }
    static Capture capture;
    if (wavPath != nullptr) {
        platform::writeMessage(platform::ConsoleStream::Out, {"Saving to wav '", wavPath, "'\n"});
        // A write past a file-size limit is a failed write, reported and cleaned up.
        platform::failWritesPastTheSizeLimit();
        if (!startCapture(&capture, wavPath, nullptr, &platform::abortRequested)) {
            closeOutput();
            // Stopped while a pipe waited for its reader: a stop like any other, nothing to finish.
            if (capture.stopped) return EXIT_SUCCESS;
            printFailure();
            printReason(capture.reason);
            return EXIT_FAILURE;
        }
    }
    platform::writeMessage(platform::ConsoleStream::Out, {kSongBanner});

    setUpRing(&outputRing);
    Playback playback = {song,
                         renderBlock,
                         device,
                         &completionEvent(),
                         wavPath != nullptr ? &capture : nullptr,
                         &platform::abortRequested};
    StopReason reason = runPlayback(playback, &outputRing);
    haltOutput(playback, reason);
    // The WAV is assembled while the last blocks play out.
    bool captured = wavPath == nullptr || finishCapture(&capture);
    reclaimRing(playback, &outputRing, reason);
    closeOutput();
    if (!captured) {
        printFailure();
        printReason(capture.reason);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace
}  // namespace tickplay

#ifdef _WIN32
// Windows passes the command line as UTF-16 (linked with -municode); the player works in UTF-8,
// so a WAV path with any letters a user can type is opened as typed.
int wmain(int argc, wchar_t** argv) {
    static tickplay::platform::Utf8Arguments arguments(argc, argv);
    return tickplay::run(arguments.count(), arguments.values());
}
#else
int main(int argc, char** argv) { return tickplay::run(argc, argv); }
#endif
