#include "player/wav_capture.h"

#include <cstdio>
#include <string>

namespace tickplay {
namespace {

// Keeps the first reason only: later failures of the clean-up say less about what went wrong.
void noteFailure(Capture* capture, const char* what, const char* path) {
    if (capture->reason[0] != '\0') return;
    std::snprintf(capture->reason, sizeof capture->reason, "%s %s: %s", what, path, platform::lastFileErrorText());
}

// Where the WAV is assembled: a new file beside the target, so the rename stays in one directory.
platform::FileHandle createPartFile(const std::string& target, std::string* partPath) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        *partPath = target + "." + std::to_string(platform::processId()) + "-" + std::to_string(attempt) + ".part";
        // A name that is taken is skipped; the exclusive create still guards against a race.
        if (platform::pathKind(partPath->c_str()) == platform::PathKind::Absent)
            return platform::createNewFile(partPath->c_str());
    }
    return platform::createNewFile(partPath->c_str());
}

// Copies the header and every captured block from "w.tmp" into `out`.
bool copyCapture(Capture* capture, platform::FileHandle out, const char* outPath) {
    platform::FileHandle in = platform::openForReading(kCaptureTempPath);
    if (in == platform::kNoFile) {
        noteFailure(capture, "cannot reopen", kCaptureTempPath);
        return false;
    }
    uint8_t header[kWavHeaderBytes];
    writeWavHeader(header, capture->capturedBytes);
    bool ok = platform::writeFile(out, header, sizeof header);
    if (!ok) noteFailure(capture, "cannot write", outPath);
    // The copy goes through a block of its own: the ring's buffers may still be on the device.
    uint8_t block[kBlockBytes];
    for (uint32_t copied = 0; ok && copied < capture->capturedBytes; copied += kBlockBytes) {
        if (!platform::readFile(in, block, sizeof block)) {
            noteFailure(capture, "cannot read", kCaptureTempPath);
            ok = false;
        } else if (!platform::writeFile(out, block, sizeof block)) {
            noteFailure(capture, "cannot write", outPath);
            ok = false;
        }
    }
    platform::closeFile(in);
    return ok;
}

void refuseBrokenLink(Capture* capture, const char* wavPath) {
    std::snprintf(capture->reason, sizeof capture->reason, "the WAV path '%s' is a symbolic link to a missing file",
                  wavPath);
}

}  // namespace

bool startCapture(Capture* capture, const char* wavPath) {
    capture->wavPath = wavPath;
    capture->tempFile = platform::createNewFile(kCaptureTempPath);
    if (capture->tempFile == platform::kNoFile) {
        noteFailure(capture, "cannot create", kCaptureTempPath);
        return false;
    }
    // Refused before playback: the WAV would be assembled over the file it is read from.
    if (platform::sameFile(wavPath, kCaptureTempPath)) {
        std::snprintf(capture->reason, sizeof capture->reason, "the WAV path '%s' names the capture file %s",
                      wavPath, kCaptureTempPath);
        abandonCapture(capture);
        return false;
    }
    // Refused before playback: the finished WAV would be renamed over a link the user made.
    if (platform::pathKind(wavPath) == platform::PathKind::BrokenLink) {
        refuseBrokenLink(capture, wavPath);
        abandonCapture(capture);
        return false;
    }
    return true;
}

void appendBlock(Capture* capture, const uint8_t block[kBlockBytes]) {
    capture->capturedBytes += kBlockBytes;
    if (capture->appendFailed) return;
    if (!platform::writeFile(capture->tempFile, block, kBlockBytes)) {
        noteFailure(capture, "cannot write", kCaptureTempPath);
        capture->appendFailed = true;
    }
}

bool captureFull(const Capture& capture) { return capture.capturedBytes > capture.limitBytes - kBlockBytes; }

void abandonCapture(Capture* capture) {
    if (capture->tempFile != platform::kNoFile) {
        platform::closeFile(capture->tempFile);
        capture->tempFile = platform::kNoFile;
        platform::removeFile(kCaptureTempPath);
    }
}

bool finishCapture(Capture* capture) {
    bool ok = platform::closeFile(capture->tempFile) && !capture->appendFailed;
    capture->tempFile = platform::kNoFile;
    if (!ok) noteFailure(capture, "cannot write", kCaptureTempPath);

    if (ok) {
        const char* wavPath = capture->wavPath;
        platform::PathKind kind = platform::pathKind(wavPath);
        if (kind == platform::PathKind::BrokenLink) {
            // The link's target went away during playback: the link is still not ours to replace.
            if (capture->reason[0] == '\0') refuseBrokenLink(capture, wavPath);
            ok = false;
        } else if (kind == platform::PathKind::Other) {
            // A device or a pipe takes the stream directly; it is never renamed over.
            platform::FileHandle out = platform::openExistingForWriting(wavPath);
            if (out == platform::kNoFile) {
                noteFailure(capture, "cannot open", wavPath);
                ok = false;
            } else {
                ok = copyCapture(capture, out, wavPath);
                if (!platform::closeFile(out) && ok) {
                    noteFailure(capture, "cannot write", wavPath);
                    ok = false;
                }
            }
        } else {
            // A file appears under the path only once it is a complete WAV; an existing one
            // (or the file its links lead to) keeps its content until then.
            std::string target = kind == platform::PathKind::RegularFile ? platform::linkTarget(wavPath) : wavPath;
            std::string partPath;
            platform::FileHandle out = createPartFile(target, &partPath);
            if (out == platform::kNoFile) {
                noteFailure(capture, "cannot create a file beside", wavPath);
                ok = false;
            } else {
                ok = copyCapture(capture, out, partPath.c_str());
                if (!platform::closeFile(out) && ok) {
                    noteFailure(capture, "cannot write", partPath.c_str());
                    ok = false;
                }
                if (ok && !platform::replaceFile(partPath.c_str(), target.c_str())) {
                    noteFailure(capture, "cannot rename the finished WAV to", wavPath);
                    ok = false;
                }
                if (!ok) platform::removeFile(partPath.c_str());
            }
        }
    }
    platform::removeFile(kCaptureTempPath);
    return ok;
}

}  // namespace tickplay
