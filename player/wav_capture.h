#pragma once
// WAV capture. While playing, the raw PCM of every rendered block is appended to "w.tmp" in the
// current directory and counted; once playback has stopped, the WAV file is assembled from it:
// a 44-byte RIFF/WAVE header, then the blocks copied one by one, then "w.tmp" is deleted.
//
// Nothing is lost on a failure: "w.tmp" is created only if nothing is there, a path that names
// it is refused, an existing regular file is replaced only by a complete WAV (assembled under a
// temporary name in the same directory, then renamed), and a path that is not a regular file
// (a device, a pipe) is written directly and never renamed over.

#include <cstdint>

#include "mixer/block.h"
#include "mixer/wav_header.h"
#include "platform/file.h"

namespace tickplay {

constexpr const char* kCaptureTempPath = "w.tmp";
// The largest capture: the most whole blocks a WAV header can count.
constexpr uint32_t kMaxCapturedBytes = kWavMaxBlocks * kBlockBytes;

struct Capture {
    const char* wavPath = nullptr;            // where the finished WAV goes
    platform::FileHandle tempFile = platform::kNoFile;  // "w.tmp" while playing
    uint32_t capturedBytes = 0;               // PCM bytes of every block rendered, a multiple of 3528
    uint32_t limitBytes = kMaxCapturedBytes;  // playback stops at the last whole block that fits
    bool appendFailed = false;                // a block could not be written; the capture is lost
    char reason[256] = "";                    // why the capture failed, for standard error
};

// Creates "w.tmp" for a capture to `wavPath`. False, with the reason, if "w.tmp" exists or
// cannot be created, or if `wavPath` names it; nothing that was there is touched.
bool startCapture(Capture* capture, const char* wavPath);

// Appends one rendered block to "w.tmp" and counts it. After a failed write nothing more is
// written; the capture is lost and appendFailed says so.
void appendBlock(Capture* capture, const uint8_t block[kBlockBytes]);

// True when another block would no longer fit the WAV header's sizes.
bool captureFull(const Capture& capture);

// Assembles the WAV file from "w.tmp" and deletes "w.tmp". False, with the reason, if the
// capture was lost or any read or write failed: then no WAV is left under the path (a regular
// file there keeps its old content) and "w.tmp" is deleted all the same.
bool finishCapture(Capture* capture);

// Ends a capture that will not be finished: closes and deletes "w.tmp".
void abandonCapture(Capture* capture);

}  // namespace tickplay
