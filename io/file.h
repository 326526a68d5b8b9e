#pragma once
// Files, the one layer every program reads and writes them through. Paths are UTF-8; Windows
// opens them through its wide-character calls, so any name a user can type works.
//
// - Plain handles: whole reads and writes that report every short transfer, exclusive creation.
// - readWholeFile: a module image (or any small file) read whole, with a bound on its size.
// - OutputFile: a user's file put in place safely. Symbolic links are followed (a link to
//   nothing is refused); a device or a pipe is written where it is; anything else is written to
//   a temporary file created beside the target (exclusively, under a name that always fits the
//   file-name limit), given the mode a new file gets or the mode of the file it replaces,
//   flushed to the disk and only then renamed over the target, once the target has been looked
//   at again (it may have changed while the output was written). An output that is not
//   finished is removed, on a failure and on every stop or fatal signal alike.
// - Noted files: a program's own temporary file (the player's "w.tmp") that a fatal signal
//   removes as it removes an unfinished output.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/error.h"

namespace tickplay::io {

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Creates a new file for writing; fails if anything already exists at `path`.
FileHandle createNewFile(const char* path);
FileHandle openForReading(const char* path);

// Writes all `size` bytes, or returns false (a device that takes nothing counts as full).
bool writeFile(FileHandle file, const void* data, size_t size);
// Reads exactly `size` bytes, or returns false (a short file counts as a failure).
bool readFile(FileHandle file, void* data, size_t size);
// Reads exactly `size` bytes starting `offset` bytes into the file, or returns false.
bool readFileAt(FileHandle file, uint64_t offset, void* data, size_t size);
// Waits at most `milliseconds` until `file` takes at least kPipeAtomicBytes without blocking;
// true when it does (or when the system cannot say: on Windows a write simply waits).
bool waitWritable(FileHandle file, int milliseconds);
// True when `file` is a pipe or FIFO.
bool isPipeHandle(FileHandle file);
constexpr size_t kPipeAtomicBytes = 512;  // a pipe that takes any bytes takes at least these at once
// Each system's own calls under those: at most `size` bytes written or read, the count, 0 at
// the end of a file, -1 on an error (an interrupted call is tried again); and a move of the
// file's position.
long writeSome(FileHandle file, const void* data, size_t size);
long readSome(FileHandle file, void* data, size_t size);
bool seekFile(FileHandle file, uint64_t offset);
// Closes the file; false if the system reports that buffered data could not be written.
bool closeFile(FileHandle file);

bool removeFile(const char* path);
// Cuts the file to its first `size` bytes.
bool truncateFile(FileHandle file, uint64_t size);

// ---- Noted files: a program's own temporary files ----
// A noted file is removed by a fatal signal (io/stop_signals.h), and by a stop signal in the
// programs that call removeTemporaryFilesOnStop, before the program ends by the signal.

// Creates a new file as createNewFile does and notes it, with no signal able to come between
// the two; *note says which note it is (-1 when nothing was created).
FileHandle createNotedFile(const char* path, int* note);
// The file stays from here on: no signal removes it.
void keepNotedFile(int note);
// Deletes the file and its note.
void removeNotedFile(int note, const char* path);
// Deletes every noted file and every unfinished output's temporary file at once. Safe to call
// from a signal handler (it only unlinks); for handlers of other layers that end the program.
void removeTemporaryFilesNow();

// A message without its lead "cannot write: ", for a message that leads with its own words.
std::string withoutLead(const std::string& message);

// The last file error, as the system says it ("No space left on device").
const char* lastFileErrorText();

// ---- Reading a file whole ----

enum class ReadFailure {
    None,
    CannotOpen,  // missing, not permitted, ...
    CannotRead,  // a directory, an I/O error
    TooLarge,    // more than the limit (an endless device stops there too)
    Stopped,     // the stop flag was raised while a pipe or a terminal was waited for
};

struct ReadResult {
    ReadFailure failure = ReadFailure::None;
    Error error;  // "cannot open: No such file or directory", "larger than 1048576 bytes"; empty on success
    bool ok() const { return failure == ReadFailure::None; }
};

// Reads all of `path` into *bytes; never more than `limit` bytes are kept. A named pipe (or a
// terminal) waits for its writer and its data; a raised `stop` ends that wait (Stopped).
ReadResult readWholeFile(const char* path, size_t limit, std::vector<uint8_t>* bytes,
                         const std::atomic<bool>* stop = nullptr);
// The same for standard input (read in binary mode).
ReadResult readStandardInput(size_t limit, std::vector<uint8_t>* bytes);
// The same for an open file, read from where it stands to its end.
ReadResult readToEnd(FileHandle file, size_t limit, std::vector<uint8_t>* bytes);
// Each system's own half of readWholeFile with a stop flag.
ReadResult readWholeFileUnlessStopped(const char* path, size_t limit, std::vector<uint8_t>* bytes,
                                      const std::atomic<bool>& stop);
// The first `count` bytes of `path`, or all of it when it is shorter.
ReadResult readFileStart(const char* path, size_t count, std::vector<uint8_t>* bytes);

// ---- What is at a path ----

enum class PathKind {
    Absent,       // nothing is there (the directory may be missing too)
    RegularFile,  // a regular file (links followed)
    BrokenLink,   // a symbolic link to nothing: writing there would replace a link we did not make
    Directory,
    InPlace,      // a device, a pipe, a socket: written where it is, never replaced
    Unreachable,  // cannot be looked at (no permission on the way, a loop of links, too long a name)
};
PathKind pathKind(const char* path);

// Which file a path or an open handle names, links followed. Two ids are equal only when both
// are known and name the same file.
struct FileId {
    uint64_t volume = 0;  // device or volume serial number
    uint64_t index = 0;   // inode or file index on it
    bool known = false;   // false: nothing there, or it cannot be looked at
};
FileId fileIdOf(const char* path);
FileId fileIdOfStandardInput();
FileId fileIdOfStandardOutput();
inline bool sameFile(FileId a, FileId b) { return a.known && b.known && a.volume == b.volume && a.index == b.index; }
inline bool sameFile(const char* a, const char* b) { return sameFile(fileIdOf(a), fileIdOf(b)); }

// The path made absolute against the current directory (for messages), or unchanged if that
// cannot be found.
std::string absolutePath(const char* path);

// The parts of a path as messages and banners show them, split at the last '/' (or '\' on
// Windows): the name after it (the whole path when there is none), and the directory before it
// ("." when there is none, "/" for a name in the root).
std::string pathFileName(const std::string& path);
std::string pathDirectory(const std::string& path);

// ---- Putting a user's file in place ----

class OutputFile {
public:
    OutputFile() = default;
    // `chunkBytes` bytes are gathered before one write call; 0 writes each piece as it comes.
    explicit OutputFile(size_t chunkBytes) : chunk_(chunkBytes) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // an unfinished output is abandoned

    // Opens `path` for the output: a device or a pipe in place, anything else through a new
    // temporary file beside the target. Opening a pipe waits for its reader; a raised `stop`
    // ends that wait (stopped() then says so). An error if the path cannot take the output (a
    // directory, a link to nothing, a missing directory, no permission, ...); nothing is created
    // then.
    Error open(const std::string& path, const std::atomic<bool>* stop = nullptr);
    // Standard output, written in place (binary on Windows).
    void openStandardOutput();
    // Before open: the finished file may also be run wherever it may be read (a new file gets
    // 0755 under umask 022; a replaced 0600 file becomes 0700). For the players tickplay-pack
    // writes; Windows has no such permission.
    void setExecutable() { executable_ = true; }
    // Before open: the caller's own condition for replacing a regular file found at the path
    // (the player replaces only a WAV file). It is asked when the output is opened and again
    // right before the finished file replaces the one there; its error refuses the output.
    // Without one any regular file is replaced.
    void setReplaceRule(std::function<Error(const std::string& path)> rule) { replaceRule_ = std::move(rule); }
    // A pipe written in place waits for its reader to take the bytes, as long as that takes. With
    // a counter of stop requests (the player's), a stop that comes while the reader takes
    // nothing ends the wait once it has taken nothing for kStalledPipeSeconds: the write fails
    // (stalled() says so), and the program is not held for ever by a reader that never reads.
    void giveUpStalledPipeOnStop(const std::atomic<unsigned>* stopRequests) { stopRequests_ = stopRequests; }
    static constexpr int kStalledPipeSeconds = 1;

    // Buffers bytes for writing (a piece of chunkBytes or more is written at once, after what
    // is buffered); an error once a write has failed.
    Error write(const void* data, size_t size);
    // Writes over bytes written earlier, `offset` bytes from the start, and goes on at the end:
    // for a format whose header holds what is known only at the end. Only a file written through
    // a temporary file can take it (canRewrite); an error otherwise.
    bool canRewrite() const { return !inPlace_ && file_ != kNoFile; }
    Error rewriteAt(uint64_t offset, const void* data, size_t size);

    // Writes what is buffered, flushes a new file to the disk, closes, and renames it over the
    // target. The path is looked at again first: a link put there meanwhile is followed, and
    // what can no longer be replaced (a directory, a device or a pipe, a link to nothing, a file
    // the replace rule or a sticky directory refuses) is left alone. An error on any failure;
    // the temporary file is then removed.
    Error finish();
    // Removes the temporary file (if any) and closes. The target is as it was.
    void abandon();

    const std::string& displayName() const { return displayName_; }  // the path, or "standard output"
    bool inPlace() const { return inPlace_; }
    bool stopped() const { return stopped_; }        // open ended by the stop flag
    bool stalled() const { return stalled_; }        // a write given up: a stop came while a pipe's reader took nothing
    bool readerGone() const { return readerGone_; }  // the last failed write found a pipe without reader
    bool isTerminal() const;                         // written to a terminal (binary there is refused by the caller)
    const std::string& temporaryPath() const { return tempPath_; }  // empty unless a temporary file exists

private:
    static constexpr size_t kWriteChunk = 64 * 1024;  // bytes gathered before one write call, unless asked otherwise

    Error writeNow(const void* data, size_t size);      // one write call, unbuffered
    Error writeWatched(const void* data, size_t size);  // writeNow into a pipe, given up when stalled after a stop
    Error flush();
    void noteWriteFailure();  // sets readerGone_ from the system's error
    Error openInPlace(const std::string& path, const std::atomic<bool>* stop);
    // What is at path_ now: sets target_ and mode_ for a file to create or replace, *inPlace
    // for a device or a pipe; an error when the path cannot take the output.
    Error examineTarget(bool* inPlace);
    Error createTemporary();
    Error putInPlace();  // flush to disk, look at the target again, close, rename
    // Right before the rename: the path may have changed while the output was written, and what
    // is there now decides (a link put there is followed; anything else that cannot be replaced
    // is left alone). An error, the output abandoned, when it cannot be replaced any more.
    Error targetStillReplaceable();
    void closeHandle();

    size_t chunk_ = kWriteChunk;  // bytes gathered before one write call; 0: none
    FileHandle file_ = kNoFile;
    bool inPlace_ = false;     // a device, a pipe or standard output
    bool ownsHandle_ = false;  // false for standard output, which stays open
    bool stopped_ = false;
    bool readerGone_ = false;
    bool pipe_ = false;     // written in place into a pipe (a FIFO, or standard output that is one)
    bool stalled_ = false;  // a write into the pipe was given up
    const std::atomic<unsigned>* stopRequests_ = nullptr;  // null: a pipe is waited for however long
    uint64_t fileBytes_ = 0;                               // bytes written to the handle so far (rewrites not counted)
    int slot_ = -1;            // this output's entry among the temporary files removed on a stop signal
    uint32_t mode_ = 0;        // the mode the finished file gets (POSIX permission bits)
    bool executable_ = false;  // mode_ gets the execute bits where it has the read bits
    std::function<Error(const std::string&)> replaceRule_;  // empty: any regular file is replaced
    std::string path_;                                      // the path as given
    std::string target_;    // the regular file the temporary file becomes (links followed)
    std::string tempPath_;  // empty unless a temporary file exists
    std::string displayName_;
    std::vector<uint8_t> buffer_;
};

// The name of the temporary file of an output to `targetName`: "." + name + "." + unique +
// ".tmp", the target's name shortened (at a whole character) so the whole fits `nameLimit`
// (bytes of UTF-8 on POSIX, UTF-16 units on Windows): the system's limit of 255 per name, or
// less where the directory's path leaves less room under the limit of a whole path. Longer
// than the limit only when not even the fixed parts fit it. Exposed for the tests.
std::string temporaryNameFor(const std::string& targetName, const std::string& unique, size_t nameLimit);

// For programs without a stop handler of their own (tickplay-render, tickplay-pack, songc, the
// image check): a stop signal (SIGINT, SIGQUIT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and closing
// the console on Windows) or a fatal one (SIGXCPU, SIGUSR1, ...: io/stop_signals.h) removes the
// temporary files of unfinished outputs and the noted files, then ends the program as the
// signal would have. A signal that was ignored when the program started stays ignored.
void removeTemporaryFilesOnStop();

// A write past a file-size limit (ulimit -f) becomes an ordinary failed write (EFBIG) instead
// of ending the program with SIGXFSZ. Call once at start-up in every program that writes files.
void failWritesPastTheSizeLimit();

}  // namespace tickplay::io
