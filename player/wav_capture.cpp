#include "player/wav_capture.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/console_control.h"
#include "cli/song_facts.h"
#include "engine/module/song.h"
#include "io/console.h"

namespace tickplay {
namespace {

constexpr size_t kWavTagBytes = 12;  // "RIFF", the size, "WAVE": enough to know a WAV file

void refuse(Capture* capture, std::string reason) {
    if (!capture->error) capture->error.message = std::move(reason);
}

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

// Only a WAV file (or an empty file) is replaced: anything else there is the user's. The rule
// of the WAV's output, asked when it is opened and again right before the WAV replaces the file.
Error replaceable(const std::string& wavPath) {
    std::vector<uint8_t> start;
    const io::ReadResult read = io::readFileStart(wavPath.c_str(), kWavTagBytes, &start);
    if (!read.ok()) {
        return Error{"exists and cannot be read to see whether it is a WAV file (" + read.error.message +
                     "); it is not replaced"};
    }
    if (start.empty()) return {};
    const bool wav = start.size() == kWavTagBytes && std::memcmp(start.data(), "RIFF", 4) == 0 &&
                     std::memcmp(start.data() + 8, "WAVE", 4) == 0;
    if (!wav) return Error{"exists and is not a WAV file; it is not replaced"};
    return {};
}

// What a failure leaves in "w.tmp", for the end of the message.
std::string keptText(uint32_t bytes) {
    return "; the recording (" + clockText(bytes / kBlockBytes, ClockDigits::Tenths) +
           ", raw 44100 Hz 16-bit stereo PCM) is kept in " + io::absolutePath(kCaptureTempPath);
}

void removeTemp(Capture* capture) {
    io::removeNotedFile(capture->tempNote, kCaptureTempPath);
    capture->tempNote = -1;
}

void keepTemp(Capture* capture) {
    io::keepNotedFile(capture->tempNote);
    capture->tempNote = -1;
}

// Refusals that need nothing but the path and "w.tmp" (which exists by now).
bool targetAccepted(Capture* capture, const char* wavPath, const char* modulePath) {
    // The WAV would be assembled over the file it is read from.
    if (io::sameFile(wavPath, kCaptureTempPath)) {
        refuse(capture, "the WAV path " + quoted(wavPath) + " names the capture file " + kCaptureTempPath);
        return false;
    }
    if (modulePath != nullptr && io::sameFile(wavPath, modulePath)) {
        refuse(capture, "the WAV path " + quoted(wavPath) + " names the module being played");
        return false;
    }
    return true;
}

// Copies the header and every captured block from "w.tmp" into the target. A failure to read
// "w.tmp" back sets *tempUnreadable: the recording is not whole then.
bool copyCapture(Capture* capture, bool* tempUnreadable) {
    io::FileHandle in = io::openForReading(kCaptureTempPath);
    if (in == io::kNoFile) {
        refuse(capture, std::string("cannot reopen ") + kCaptureTempPath + ": " + io::lastFileErrorText());
        *tempUnreadable = true;
        return false;
    }
    uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, capture->capturedBytes);
    Error error = capture->wav.write(header, sizeof header);
    bool ok = !error;
    // The copy goes through a block of its own: the ring's buffers may still be on the device.
    uint8_t block[kBlockBytes];
    for (uint32_t copied = 0; ok && copied < capture->capturedBytes; copied += kBlockBytes) {
        if (!io::readFile(in, block, sizeof block)) {
            refuse(capture, std::string("cannot read ") + kCaptureTempPath + ": " + io::lastFileErrorText());
            *tempUnreadable = true;
            ok = false;
        } else {
            error = capture->wav.write(block, sizeof block);
            ok = !error;
        }
    }
    io::closeFile(in);
    if (ok) {
        error = capture->wav.finish();
        ok = !error;
    }
    if (!ok && !*tempUnreadable) refuse(capture, std::string(capture->wavPath) + ": " + error.message);
    return ok;
}

}  // namespace

bool startCapture(Capture* capture, const char* wavPath, const char* modulePath, const std::atomic<bool>* stop) {
    capture->wavPath = wavPath;
    if (wavPath[0] == '\0') {
        refuse(capture, "the WAV path is empty");
        return false;
    }
    capture->tempFile = io::createNotedFile(kCaptureTempPath, &capture->tempNote);
    if (capture->tempFile == io::kNoFile) {
        // Taken at once: the calls below set the error again ("No such file or directory").
        const std::string why = io::lastFileErrorText();
        const std::string fullPath = io::absolutePath(kCaptureTempPath);
        if (io::pathKind(kCaptureTempPath) != io::PathKind::Absent) {
            refuse(capture, fullPath +
                                " already exists: it was left by another capture, and can be removed when no "
                                "tickplay is running in " +
                                io::pathDirectory(fullPath));
        } else {
            refuse(capture, "cannot create " + fullPath + ": " + why);
        }
        return false;
    }
    if (!targetAccepted(capture, wavPath, modulePath)) {
        abandonCapture(capture);
        return false;
    }
    capture->wav.setReplaceRule(replaceable);
    // A pipe's reader that takes nothing does not hold the program past a stop request: the WAV
    // is then given up, and the recording stays in w.tmp.
    capture->wav.giveUpStalledPipeOnStop(&cli::stopRequests);
    if (const Error error = capture->wav.open(wavPath, stop)) {
        capture->stopped = capture->wav.stopped();
        refuse(capture, std::string(wavPath) + ": " + error.message);
        abandonCapture(capture);
        return false;
    }
    // Sound data never goes to a terminal (/dev/tty, or standard output that is one).
    if (capture->wav.isTerminal()) {
        refuse(capture, quoted(wavPath) +
                            " is a terminal; sound data is not written there (give a file, or a pipe to a program)");
        abandonCapture(capture);
        return false;
    }
    return true;
}

void appendBlock(Capture* capture, const uint8_t block[kBlockBytes]) {
    capture->capturedBytes += kBlockBytes;
    if (capture->appendFailed) return;
    if (io::writeFile(capture->tempFile, block, kBlockBytes)) {
        capture->recordedBytes += kBlockBytes;
        return;
    }
    refuse(capture, std::string("cannot write ") + kCaptureTempPath + ": " + io::lastFileErrorText());
    capture->appendFailed = true;
    // What fitted is kept, in whole blocks: a block written in part is cut off.
    if (!io::truncateFile(capture->tempFile, capture->recordedBytes)) capture->recordedBytes = 0;
}

bool captureFull(const Capture& capture) { return capture.capturedBytes > capture.limitBytes - kBlockBytes; }

void abandonCapture(Capture* capture) {
    capture->wav.abandon();
    if (capture->tempFile != io::kNoFile) {
        io::closeFile(capture->tempFile);
        capture->tempFile = io::kNoFile;
        removeTemp(capture);
    }
}

void keepMessagesOutOfTheWav(const char* wavPath) {
    const io::FileId out = io::fileIdOfStandardOutput();
    // The null device takes text and sound alike and keeps neither.
    if (io::sameFile(io::fileIdOf(wavPath), out) && !io::sameFile(io::fileIdOf("/dev/null"), out)) {
        io::moveOutputToError();
    }
}

bool finishCapture(Capture* capture) {
    const bool closed = io::closeFile(capture->tempFile);
    capture->tempFile = io::kNoFile;
    if (!closed && !capture->appendFailed) {
        refuse(capture, std::string("cannot write ") + kCaptureTempPath + ": " + io::lastFileErrorText());
    }
    if (!closed || capture->appendFailed) {
        // Not the whole recording: no WAV is made of it, but the blocks recorded before the
        // failure stay in "w.tmp" for the user (a full disk keeps what fitted).
        capture->wav.abandon();
        if (closed && capture->recordedBytes > 0) {
            keepTemp(capture);
            capture->error.message += keptText(capture->recordedBytes);
        } else {
            removeTemp(capture);
        }
        return false;
    }
    bool tempUnreadable = false;
    if (copyCapture(capture, &tempUnreadable)) {
        removeTemp(capture);
        return true;
    }
    capture->wav.abandon();
    if (tempUnreadable) {
        removeTemp(capture);
    } else {
        // The WAV could not be written, but every block is in "w.tmp": it stays for the user.
        keepTemp(capture);
        capture->error.message += keptText(capture->capturedBytes);
    }
    return false;
}

}  // namespace tickplay
