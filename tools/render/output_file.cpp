// The writes of tickplay-render's output, the same on every system: bytes are gathered into
// chunks of kWriteChunk and each chunk is written whole through the platform's checked write.

#include "tools/render/output_file.h"

#include "platform/file.h"

namespace tickplay {

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::write(const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const size_t room = kWriteChunk - buffer_.size();
        const size_t take = size < room ? size : room;
        buffer_.insert(buffer_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (buffer_.size() == kWriteChunk && !flush(error)) return false;
    }
    return true;
}

bool OutputFile::flush(std::string* error) {
    if (!platform::writeFile(fd_, buffer_.data(), buffer_.size())) {
        *error = std::string("cannot write: ") + platform::lastFileErrorText();
        return false;
    }
    buffer_.clear();
    return true;
}

}  // namespace tickplay
