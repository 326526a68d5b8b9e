// The parts of the file layer that are the same on every system, over the thin calls each
// system's file gives: the buffered writes and the finish of an output, the name of its
// temporary file, whole-file reads and the parts of a path.

#include "io/file.h"

#include <cerrno>
#include <string_view>

namespace tickplay::io {
namespace {

// Bytes of the UTF-8 sequence that `lead` begins (a stray continuation byte counts as one).
size_t sequenceBytes(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// What one character costs against the limit of a name: bytes on POSIX systems, UTF-16 code
// units on Windows (a character beyond the basic plane takes two).
size_t nameUnits(size_t bytes) {
#ifdef _WIN32
    return bytes == 4 ? 2 : 1;
#else
    return bytes;
#endif
}

}  // namespace

std::string temporaryNameFor(const std::string& targetName, const std::string& unique, size_t nameLimit) {
    // "." + name + "." + unique + ".tmp": hidden, beside the target, and telling whose it is.
    std::string suffix(1, '.');
    suffix.append(unique);
    suffix.append(".tmp");
    const size_t fixed = 1 + suffix.size();
    const size_t room = nameLimit > fixed ? nameLimit - fixed : 0;
    size_t kept = 0, used = 0;
    while (kept < targetName.size()) {
        size_t bytes = sequenceBytes(static_cast<unsigned char>(targetName[kept]));
        if (kept + bytes > targetName.size()) bytes = targetName.size() - kept;
        if (used + nameUnits(bytes) > room) break;
        used += nameUnits(bytes);
        kept += bytes;
    }
    std::string name(1, '.');
    name.append(targetName, 0, kept);
    name.append(suffix);
    return name;
}

// ---- Reading whole ----

namespace {
constexpr size_t kReadChunk = 64 * 1024;  // bytes asked for by one read call

Error cannot(const char* what) { return Error{std::string(what) + ": " + lastFileErrorText()}; }
}  // namespace

ReadResult readToEnd(FileHandle file, size_t limit, std::vector<uint8_t>* bytes) {
    ReadResult result;
    bytes->clear();
    uint8_t chunk[kReadChunk];
    for (;;) {
        const long got = readSome(file, chunk, sizeof chunk);
        if (got < 0) {
            result = {ReadFailure::CannotRead, cannot("cannot read")};
            break;
        }
        if (got == 0) break;
        if (bytes->size() + size_t(got) > limit) {
            result = {ReadFailure::TooLarge, Error{"larger than " + std::to_string(limit) + " bytes"}};
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    if (!result.ok()) bytes->clear();
    return result;
}

ReadResult readWholeFile(const char* path, size_t limit, std::vector<uint8_t>* bytes, const std::atomic<bool>* stop) {
    if (stop != nullptr) return readWholeFileUnlessStopped(path, limit, bytes, *stop);
    bytes->clear();
    const FileHandle file = openForReading(path);
    if (file == kNoFile) return {ReadFailure::CannotOpen, cannot("cannot open")};
    ReadResult result = readToEnd(file, limit, bytes);
    closeFile(file);
    return result;
}

ReadResult readFileStart(const char* path, size_t count, std::vector<uint8_t>* bytes) {
    bytes->assign(count, 0);
    const FileHandle file = openForReading(path);
    if (file == kNoFile) {
        bytes->clear();
        return {ReadFailure::CannotOpen, cannot("cannot open")};
    }
    size_t have = 0;
    ReadResult result;
    while (have < count) {
        const long got = readSome(file, bytes->data() + have, count - have);
        if (got < 0) result = {ReadFailure::CannotRead, cannot("cannot read")};
        if (got <= 0) break;
        have += size_t(got);
    }
    closeFile(file);
    bytes->resize(result.ok() ? have : 0);
    return result;
}

std::string withoutLead(const std::string& message) {
    constexpr std::string_view kLead = "cannot write: ";
    return message.rfind(kLead, 0) == 0 ? message.substr(kLead.size()) : message;
}

// ---- Paths ----

namespace {
// Where a path splits into folders: at '/', and on Windows at '\\' too (on POSIX a backslash is
// a letter of a file name like any other).
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif
}  // namespace

std::string pathFileName(const std::string& path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathDirectory(const std::string& path) {
    const size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool writeFile(FileHandle file, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const long written = writeSome(file, at, size);
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readFile(FileHandle file, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const long got = readSome(file, at, size);
        if (got < 0) return false;
        if (got == 0) {
            errno = ENODATA;
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool readFileAt(FileHandle file, uint64_t offset, void* data, size_t size) {
    return seekFile(file, offset) && readFile(file, data, size);
}

Error OutputFile::targetStillReplaceable() {
    bool inPlace = false;
    Error changed = examineTarget(&inPlace);
    if (!changed && inPlace) changed.message = "now a device or a pipe";
    if (!changed) return {};
    abandon();
    return Error{"changed while the file was written, and is left as it is (" + withoutLead(changed.message) + ")"};
}

OutputFile::~OutputFile() { abandon(); }

Error OutputFile::writeNow(const void* data, size_t size) {
    if (file_ == kNoFile) return Error{"cannot write: not open"};
    if (pipe_ && stopRequests_ != nullptr) return writeWatched(data, size);
    if (writeFile(file_, data, size)) {
        fileBytes_ += size;
        return {};
    }
    noteWriteFailure();
    return Error{std::string("cannot write: ") + lastFileErrorText()};
}

// A pipe takes at least kPipeAtomicBytes at once whenever it is ready, so each piece of that
// size goes in without waiting; between pieces the stop requests are looked at.
Error OutputFile::writeWatched(const void* data, size_t size) {
    constexpr int kPollMilliseconds = 20;
    const unsigned stopsBefore = stopRequests_->load();
    const char* at = static_cast<const char*>(data);
    int idle = 0;  // milliseconds the reader has taken nothing
    while (size > 0) {
        if (!waitWritable(file_, kPollMilliseconds)) {
            idle += kPollMilliseconds;
            if (stopRequests_->load() != stopsBefore && idle >= kStalledPipeSeconds * 1000) {
                stalled_ = true;
                return Error{"cannot write: stopped while the pipe's reader took nothing"};
            }
            continue;
        }
        const size_t piece = size < kPipeAtomicBytes ? size : kPipeAtomicBytes;
        if (!writeFile(file_, at, piece)) {
            noteWriteFailure();
            return Error{std::string("cannot write: ") + lastFileErrorText()};
        }
        at += piece;
        size -= piece;
        fileBytes_ += piece;
        idle = 0;
    }
    return {};
}

Error OutputFile::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (chunk_ == 0) return writeNow(bytes, size);
    // A piece of a chunk or more goes out as it is, after what is buffered: not copied first.
    if (size >= chunk_) {
        if (Error error = flush()) return error;
        return writeNow(bytes, size);
    }
    while (size > 0) {
        const size_t room = chunk_ - buffer_.size();
        const size_t take = size < room ? size : room;
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (buffer_.size() == chunk_) {
            if (Error error = flush()) return error;
        }
    }
    return {};
}

Error OutputFile::rewriteAt(uint64_t offset, const void* data, size_t size) {
    if (!canRewrite()) return Error{"cannot write: this output cannot be written over"};
    if (Error error = flush()) return error;
    if (offset + size > fileBytes_) return Error{"cannot write: past the end of what was written"};
    if (!seekFile(file_, offset) || !writeFile(file_, data, size) || !seekFile(file_, fileBytes_)) {
        noteWriteFailure();
        return Error{std::string("cannot write: ") + lastFileErrorText()};
    }
    return {};
}

Error OutputFile::finish() {
    if (Error error = flush()) {
        abandon();
        return error;
    }
    if (inPlace_) {
        const bool closed = !ownsHandle_ || closeFile(file_);
        file_ = kNoFile;
        if (!closed) return cannot("cannot write");
        return {};
    }
    return putInPlace();
}

void OutputFile::closeHandle() {
    if (file_ != kNoFile && ownsHandle_) closeFile(file_);
    file_ = kNoFile;
}

void OutputFile::noteWriteFailure() { readerGone_ = errno == EPIPE; }

Error OutputFile::flush() {
    if (buffer_.empty()) return {};
    if (Error error = writeNow(buffer_.data(), buffer_.size())) return error;
    buffer_.clear();
    return {};
}

}  // namespace tickplay::io
