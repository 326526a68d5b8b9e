#pragma once
// Where tickplay-render writes. A regular file (new or existing) is written under a temporary
// name in the same directory and renamed over the requested name only once it is complete, so
// a failure never leaves a partial file under that name and an existing file is replaced only
// on success. Anything else (standard output, a pipe, a device such as /dev/null) is written
// directly and never renamed over or removed. Every write is checked.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tickplay {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an unfinished output is abandoned: its temporary file is removed

    // Opens `path` ("-" = standard output). On failure returns false with the reason in *error.
    bool open(const std::string& path, std::string* error);

    // Queues bytes for writing; false with the reason once a write has failed.
    bool write(const void* data, size_t size, std::string* error);

    // Writes what is queued, closes, and for a regular file puts it in place under its name.
    bool finish(std::string* error);

    // The name to use in messages: the path, or "standard output".
    const std::string& displayName() const { return displayName_; }

private:
    static constexpr size_t kWriteChunk = 64 * 1024;  // bytes gathered before one write call

    bool flush(std::string* error);
    void abandon();

    int fd_ = -1;                 // the open file, or -1
    bool direct_ = false;         // written in place: standard output, a pipe, a device
    std::string target_;          // the regular file that the temporary file becomes
    std::string tempPath_;        // empty unless a temporary file exists
    std::string displayName_;
    std::vector<uint8_t> buffer_;
};

}  // namespace tickplay
