// The programs of the Node build (make web): what Emscripten's C library does on its own and
// Node knows better. Linked into every program of that build; the page's module does not use it.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

// Whether a descriptor is a terminal, asked of Node itself. The C library of this build counts
// the standard streams as terminals even when they are pipes or files, which would put the
// progress line into logs and pipes.
EM_JS(int, tickplay_node_isatty, (int fd), { return require('tty').isatty(fd) ? 1 : 0; });

int isatty(int fd) { return tickplay_node_isatty(fd); }

// The umask. Emscripten keeps one of its own that starts at 0777 and knows nothing of the
// process's, so every file made with the umask's mode got mode 000. Node's is the process's;
// the program runs on a worker thread, where Node reads the umask but may not set it, so a value
// set is kept here and returned by the next call, while the files the system creates keep
// getting the process's umask (no program of ours sets one: they only read it).
EM_JS(int, tickplay_node_umask, (void), { return process.umask(); });

static int umaskKnown = 0;
static mode_t umaskNow = 0;

mode_t umask(mode_t mask) {
    if (!umaskKnown) {
        umaskNow = (mode_t)tickplay_node_umask();
        umaskKnown = 1;
    }
    const mode_t previous = umaskNow;
    umaskNow = mask & 0777;
    return previous;
}

// The stop signals (io/file_posix.cpp): the table of temporary files that the main thread
// removes on a stop, and creation held against a stop, in the memory the launcher shares with
// this thread (web/node_program.js). Each does nothing when the program runs without it.
EM_JS(void, tickplay_node_hold_stop, (void), {
    if (Module.tickplayStop) Module.tickplayStop.hold();
});
EM_JS(void, tickplay_node_release_stop, (void), {
    if (Module.tickplayStop) Module.tickplayStop.release();
});
EM_JS(void, tickplay_node_note_temporary, (int slot, const char* path), {
    if (Module.tickplayStop) Module.tickplayStop.note(slot, HEAPU8.subarray(path, HEAPU8.indexOf(0, path)));
});
EM_JS(void, tickplay_node_forget_temporary, (int slot), {
    if (Module.tickplayStop) Module.tickplayStop.forget(slot);
});
