#pragma once
// The user's stop request. Ctrl-C and the break key (Ctrl-\ on a POSIX terminal, Ctrl-Break on
// Windows) print "aborted" and raise abortRequested; on POSIX, SIGTERM and SIGHUP raise it
// without a message, so that a capture is finished rather than lost.

#include <atomic>

namespace tickplay::platform {

// Set by consoleControlHandler, read by the playback loop once per block. Only ever goes from
// false to true.
extern std::atomic<bool> abortRequested;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler needs a lock-free flag");

// Installs consoleControlHandler. From here on the stop keys only raise abortRequested. On
// POSIX a broken pipe becomes a write error (SIGPIPE is ignored).
void registerConsoleControlHandler();

}  // namespace tickplay::platform
