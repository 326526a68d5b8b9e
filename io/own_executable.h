#pragma once
// The running program's own executable file, read back by the player for a song packed after
// it (tickplay-pack), and named by tickplay-pack to find the player installed beside it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/file.h"

namespace tickplay::io {

// The path of this program's executable in UTF-8 (/proc/self/exe on Linux, the module file name
// on Windows), or empty when the system cannot say.
std::string ownExecutablePath();
// Opens this program's executable for reading, or returns kNoFile.
FileHandle openOwnExecutable();

// The size of an open file in bytes; false if the system cannot say.
bool fileSize(FileHandle file, uint64_t* size);

}  // namespace tickplay::io
