#include "cli/run_main.h"

#include "io/console.h"
#ifdef _WIN32
#include "io/windows_text.h"
#endif

namespace tickplay::cli {

#ifdef _WIN32
int runMain(int argc, wchar_t** argv, ProgramMain program) {
    // Kept for the whole run: the program may hold on to its argv strings.
    static io::Utf8Arguments arguments(argc, argv);
    io::openStandardStreams();
    return program(arguments.count(), arguments.values());
}
#else
int runMain(int argc, char** argv, ProgramMain program) {
    io::openStandardStreams();
    return program(argc, argv);
}
#endif

}  // namespace tickplay::cli
