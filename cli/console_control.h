#pragma once
// The user's stop request. Ctrl-C and the break key (Ctrl-\ on a POSIX terminal, Ctrl-Break on
// Windows) print "aborted" and raise abortRequested; on POSIX, SIGTERM and SIGHUP raise it
// without a message, so that a capture is finished rather than lost.

#include <atomic>

namespace tickplay::cli {

// Set by consoleControlHandler, read by the playback loop once per block. Only ever goes from
// false to true.
extern std::atomic<bool> abortRequested;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop handler needs a lock-free flag");

// The stop signal that raised abortRequested first (SIGINT, SIGQUIT, SIGTERM, SIGHUP), or 0:
// none, a stop asked for by a key, or Windows, where a console stop ends with status 0.
extern std::atomic<int> stopSignal;

// Counts every stop request, the first and each one after it: a wait that may go on after the
// first one (the capture's last write into a pipe) ends on a later one.
extern std::atomic<unsigned> stopRequests;
static_assert(std::atomic<unsigned>::is_always_lock_free, "the stop handler needs a lock-free counter");

// Set while a status line stands on standard error: the handler clears it before it prints
// "aborted", so the message starts a line of its own.
extern std::atomic<bool> statusLineShown;

// Installs consoleControlHandler. From here on the stop keys only raise abortRequested. On
// POSIX a broken pipe becomes a write error (SIGPIPE is ignored), and a fatal signal (SIGXCPU,
// SIGUSR1, ...: io/stop_signals.h) puts the terminal back and removes the capture's temporary
// files (io::removeTemporaryFilesNow) before it ends the program.
void registerConsoleControlHandler();

// When a stop signal ended playback, ends the process by that same signal (its default action
// restored, the signal raised again), so a calling shell sees the interruption (status 130 for
// SIGINT) and a loop around the player stops. Returns when there was none. Call once every file
// is finished and the terminal is as it was.
void endByStopSignal();

}  // namespace tickplay::cli
