// tickplay-render under Node: whether a descriptor is a terminal, asked of Node itself. The
// C library of this build counts the standard streams as terminals even when they are pipes
// or files, which would put the progress line into logs and pipes.
#include <emscripten.h>
#include <unistd.h>

EM_JS(int, tickplay_node_isatty, (int fd), { return require('tty').isatty(fd) ? 1 : 0; });

int isatty(int fd) { return tickplay_node_isatty(fd); }
