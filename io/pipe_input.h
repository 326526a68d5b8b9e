#pragma once
// Pipes, FIFOs and devices named as inputs (`cat x.hvl | tickplay -`, `tickplay <(cat x.hvl)`,
// a FIFO another program writes): read once, whole, never written, and every wait for a writer
// or for bytes ends when the stop flag is raised.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/file.h"

namespace tickplay::io {

// True when `path` names a pipe or a FIFO (links followed). Always false on Windows.
bool isPipe(const char* path);

// True when standard input is a terminal (the Windows console).
bool standardInputIsTerminal();

enum class PipeWait {
    ForWriter,  // wait until a writer comes (an operand that can only be an input)
    NoWait,     // a FIFO nobody writes to is no input: tell at once, reading nothing
};

struct PipeRead {
    ReadResult result;      // as readWholeFile's; the bytes are kept only on success
    bool stopped = false;   // the stop flag ended a wait; nothing was kept
    bool noWriter = false;  // PipeWait::NoWait and nobody writes to it: nothing was read
};

// Reads the pipe, FIFO or device at `path` (null: standard input) to its end, keeping at most
// `limit` bytes in *bytes. Waits for a writer (or, with NoWait, tells that there is none), then
// for the bytes; looks at `stop` every 1/50 s meanwhile. Standard input is read where it
// stands and its mode is not changed (the parent shares it).
PipeRead readPipe(const char* path, size_t limit, PipeWait wait, const std::atomic<bool>* stop,
                  std::vector<uint8_t>* bytes);

}  // namespace tickplay::io
