// Pipes and FIFOs read as inputs on POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/pipe_input.h"

namespace tickplay::io {
namespace {

constexpr int kPollMilliseconds = 20;     // how often the stop flag is looked at while waiting
constexpr size_t kReadChunk = 64 * 1024;  // bytes asked for by one read call

Error reason(const char* what, int error) { return Error{std::string(what) + ": " + std::strerror(error)}; }

bool stopRaised(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Reads what is there to the end. A FIFO opened without waiting shows no end (no POLLHUP) before
// a writer has come and gone, so a FIFO nobody has opened yet is waited for, not taken as empty.
PipeRead readToTheEnd(int fd, size_t limit, const std::atomic<bool>* stop, std::vector<uint8_t>* bytes) {
    PipeRead read;
    uint8_t chunk[kReadChunk];
    for (;;) {
        if (stopRaised(stop)) {
            read.stopped = true;
            break;
        }
        pollfd ready = {fd, POLLIN, 0};
        const int events = poll(&ready, 1, kPollMilliseconds);
        if (events < 0 && errno != EINTR) {
            read.result = {ReadFailure::CannotRead, reason("cannot read", errno)};
            break;
        }
        if (events <= 0) continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            read.result = {ReadFailure::CannotRead, reason("cannot read", errno)};
            break;
        }
        if (got == 0) break;
        if (bytes->size() + size_t(got) > limit) {
            read.result = {ReadFailure::TooLarge, Error{"larger than " + std::to_string(limit) + " bytes"}};
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (!read.result.ok() || read.stopped) bytes->clear();
    return read;
}

}  // namespace

bool isPipe(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
}

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

PipeRead readPipe(const char* path, size_t limit, PipeWait wait, const std::atomic<bool>* stop,
                  std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (path == nullptr) return readToTheEnd(STDIN_FILENO, limit, stop, bytes);
    // Opened without waiting for a writer, so that a stop can end the wait.
    int fd;
    do fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        PipeRead failed;
        failed.result = {ReadFailure::CannotOpen, reason("cannot open", errno)};
        return failed;
    }
    if (wait == PipeWait::NoWait) {
        // Bytes waiting, or a writer holding it open (a read then finds none yet): an input.
        // Neither: no writer, nothing is read, and the FIFO is left as it was.
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
            uint8_t first[1];
            const ssize_t got = ::read(fd, first, sizeof first);
            if (got == 0) {
                ::close(fd);
                PipeRead none;
                none.noWriter = true;
                return none;
            }
            if (got > 0) bytes->push_back(first[0]);
        }
    }
    PipeRead read = readToTheEnd(fd, limit, stop, bytes);
    ::close(fd);
    return read;
}

}  // namespace tickplay::io
