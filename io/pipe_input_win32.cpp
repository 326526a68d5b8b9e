// Pipes read as inputs on Windows: standard input when it is a pipe (`type x.hvl | tickplay -`)
// is looked at with PeekNamedPipe between waits, so that Ctrl-C ends the wait for its bytes.
// Other paths are read as files: a named pipe's path is no operand a Windows user types.

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "io/pipe_input.h"

namespace tickplay::io {
namespace {

constexpr DWORD kPollMilliseconds = 20;  // how often the stop flag is looked at while waiting
constexpr DWORD kReadChunk = 64 * 1024;  // bytes asked for by one read call

bool stopRaised(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

PipeRead readStandardInputPipe(HANDLE pipe, size_t limit, const std::atomic<bool>* stop, std::vector<uint8_t>* bytes) {
    PipeRead read;
    uint8_t chunk[kReadChunk];
    for (;;) {
        if (stopRaised(stop)) {
            read.stopped = true;
            break;
        }
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) break;  // the writer is gone: the end
        if (waiting == 0) {
            Sleep(kPollMilliseconds);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, waiting < kReadChunk ? waiting : kReadChunk, &got, nullptr) || got == 0) break;
        if (bytes->size() + got > limit) {
            read.result = {ReadFailure::TooLarge, Error{"larger than " + std::to_string(limit) + " bytes"}};
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (!read.result.ok() || read.stopped) bytes->clear();
    return read;
}

}  // namespace

bool isPipe(const char*) { return false; }

bool standardInputIsTerminal() { return _isatty(0) != 0; }

PipeRead readPipe(const char* path, size_t limit, PipeWait, const std::atomic<bool>* stop,
                  std::vector<uint8_t>* bytes) {
    PipeRead read;
    if (path != nullptr) {
        read.result = readWholeFile(path, limit, bytes);
        return read;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input != INVALID_HANDLE_VALUE && input != nullptr && GetFileType(input) == FILE_TYPE_PIPE) {
        bytes->clear();
        return readStandardInputPipe(input, limit, stop, bytes);
    }
    read.result = readStandardInput(limit, bytes);
    return read;
}

}  // namespace tickplay::io
