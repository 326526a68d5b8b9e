#pragma once
// The signals that end a program, one list each for every program. POSIX only: on Windows the
// console's own events (Ctrl-C, Ctrl-Break, closing the console) stand in for them.
//
// - Stop signals ask a program to stop: Ctrl-C (SIGINT), the break key Ctrl-\ (SIGQUIT),
//   SIGTERM and SIGHUP. The file layer removes its temporary files on them; the player
//   finishes its capture first (cli/console_control.h).
// - Fatal signals end a program without asking it to finish anything: the CPU-time limit
//   (SIGXCPU, ulimit -t), the two user signals, and the three timers' alarms. Their default
//   action ends the process; every program removes its temporary files first, then ends by the
//   signal all the same. (SIGXFSZ is ignored instead, so that a write past ulimit -f fails like
//   any other; SIGPIPE is each program's own affair.)

#ifndef _WIN32
#include <signal.h>

namespace tickplay::io {

inline constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
inline constexpr int kFatalSignals[] = {SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// Ends the process by `sig` after a stop the program finished first: its default action
// restored and the signal raised again, unblocked, so a calling shell sees the interruption
// (status 130 for SIGINT) and a loop around the program stops.
inline void endBySignal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

}  // namespace tickplay::io
#endif
