#pragma once
// The signals that ask a program to stop, one list for every program: Ctrl-C (SIGINT), the
// break key Ctrl-\ (SIGQUIT), SIGTERM and SIGHUP. The file layer removes its temporary files on
// them; the player finishes its capture first (cli/console_control.h). POSIX only: on Windows
// the console's own events (Ctrl-C, Ctrl-Break, closing the console) stand in for them.

#ifndef _WIN32
#include <signal.h>

namespace tickplay::io {

inline constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

}  // namespace tickplay::io
#endif
