// The parts of the file layer that are the same on every system: the buffered writes of an
// output and the name of its temporary file.

#include "platform/file.h"

namespace tickplay::platform {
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

std::string pathFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathDirectory(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

OutputFile::~OutputFile() { abandon(); }

Error OutputFile::writeNow(const void* data, size_t size) {
    if (file_ == kNoFile) return Error{"cannot write: not open"};
    if (writeFile(file_, data, size)) return {};
    noteWriteFailure();
    return Error{std::string("cannot write: ") + lastFileErrorText()};
}

Error OutputFile::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (chunk_ == 0) return writeNow(bytes, size);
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

Error OutputFile::flush() {
    if (buffer_.empty()) return {};
    if (Error error = writeNow(buffer_.data(), buffer_.size())) return error;
    buffer_.clear();
    return {};
}

}  // namespace tickplay::platform
