#pragma once
// Files for the WAV capture: whole reads and writes that report every short transfer, exclusive
// creation, and the few path questions the capture asks. Paths are UTF-8; Windows opens them
// through its wide-character calls, so any name a user can type works.

#include <cstddef>
#include <string>

namespace tickplay::platform {

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Creates a new file for writing; fails if anything already exists at `path`.
FileHandle createNewFile(const char* path);
// Opens an existing file for writing without creating or truncating it (a device, a pipe).
FileHandle openExistingForWriting(const char* path);
FileHandle openForReading(const char* path);

// Writes all `size` bytes, or returns false.
bool writeFile(FileHandle file, const void* data, size_t size);
// Reads exactly `size` bytes, or returns false (a short file counts as a failure).
bool readFile(FileHandle file, void* data, size_t size);
// Closes the file; false if the system reports that buffered data could not be written.
bool closeFile(FileHandle file);

bool removeFile(const char* path);
// Renames `from` to `to`, replacing a file at `to` in one step.
bool replaceFile(const char* from, const char* to);

enum class PathKind {
    Absent,       // nothing is there
    RegularFile,  // a regular file (links followed)
    BrokenLink,   // a symbolic link to nothing: writing there would replace a link we did not make
    Other,        // a device, a pipe, a directory, ...
};
PathKind pathKind(const char* path);
// True if both paths name the same existing file.
bool sameFile(const char* a, const char* b);
// The file an existing path leads to once symbolic links are followed, or the path unchanged.
std::string linkTarget(const char* path);

// The last file error, as the system says it ("No space left on device").
const char* lastFileErrorText();
// A number that differs between processes, for unique temporary names.
unsigned long processId();

}  // namespace tickplay::platform
