#pragma once
// WAV capture. While playing, the raw PCM of every rendered block is appended to "w.tmp" in the
// current directory and counted; once playback has stopped, the WAV file is assembled from it:
// a 44-byte RIFF/WAVE header, then the blocks copied one by one, then "w.tmp" is deleted.
//
// The target is checked and opened before anything plays, so a path that cannot take the WAV
// fails at once, with nothing created or changed: "w.tmp" is created only if nothing is there;
// a path naming it or the module being played is refused, and so is a terminal; an existing
// regular file is replaced only when it is a WAV file or empty (looked at again right before
// it is replaced), and only by a complete WAV (assembled under a temporary name beside it,
// flushed to the disk, then renamed); a device or a pipe is written directly. When writing
// fails (a full disk, while playing or after), "w.tmp" is kept with the whole blocks recorded.
// A fatal signal removes "w.tmp" and the WAV's temporary file (cli/console_control.h).

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/mixer/block.h"
#include "io/file.h"
#include "io/wav_header.h"

namespace tickplay {

constexpr const char* kCaptureTempPath = "w.tmp";
// The largest capture: the most whole blocks a WAV header can count.
constexpr uint32_t kMaxCapturedBytes = kWavMaxBlocks * kBlockBytes;

struct Capture {
    const char* wavPath = nullptr;            // where the finished WAV goes
    io::FileHandle tempFile = io::kNoFile;    // "w.tmp" while playing
    int tempNote = -1;                        // "w.tmp" among the files a fatal signal removes
    io::OutputFile wav{0};                    // the target, open from the start; written block by block, unbuffered
    uint32_t capturedBytes = 0;               // PCM bytes of every block rendered, a multiple of 3528
    uint32_t recordedBytes = 0;               // PCM bytes of the whole blocks in "w.tmp", a multiple of 3528
    uint32_t limitBytes = kMaxCapturedBytes;  // playback stops at the last whole block that fits
    bool appendFailed = false;                // a block could not be written; "w.tmp" holds the blocks before it
    bool stopped = false;                     // a stop request ended the wait for a pipe's reader
    Error error;                              // why the capture failed (the first fault), one line for standard error
};

// Creates "w.tmp" and opens the target for a capture to `wavPath`. False, with capture->error, if
// either cannot be done or the path is refused (empty, "w.tmp" itself, `modulePath`, a file
// that is not a WAV, a directory, ...); then nothing is created or changed. Opening a pipe waits
// for its reader until `stop` is raised (capture->stopped then says so).
bool startCapture(Capture* capture, const char* wavPath, const char* modulePath = nullptr,
                  const std::atomic<bool>* stop = nullptr);

// Appends one rendered block to "w.tmp" and counts it. After a failed write nothing more is
// written: "w.tmp" is cut back to the whole blocks before it, and appendFailed says so.
void appendBlock(Capture* capture, const uint8_t block[kBlockBytes]);

// True when another block would no longer fit the WAV header's sizes.
bool captureFull(const Capture& capture);

// Assembles the WAV file from "w.tmp" and deletes "w.tmp". False, with capture->error, if a
// block could not be recorded or any read or write failed: then no WAV is left under the path
// (a regular file there keeps its old content). "w.tmp" is deleted, except when it holds what
// could not become the WAV (the blocks recorded before a failed append, or the whole
// recording when the WAV could not be written): then the error says where it is and how long.
bool finishCapture(Capture* capture);

// Ends a capture that will not be finished: closes and deletes "w.tmp" and the WAV's
// temporary file.
void abandonCapture(Capture* capture);

// No text may go into the WAV: when `wavPath` names the file standard output writes to
// (/dev/stdout, a pipe, a file it was redirected to), the player's messages go to standard
// error from here on. Call before anything is printed.
void keepMessagesOutOfTheWav(const char* wavPath);

}  // namespace tickplay
