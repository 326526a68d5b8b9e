#pragma once
// The entry point every program shares: main on POSIX, wmain on Windows (where the command line
// arrives as UTF-16 and is handed on as UTF-8, the text every program works in). Standard input,
// output and error are opened on the null device first where one is closed, so that no file the
// program opens later takes their place.
//
//     int run(int argc, char** argv) { ... }
//     TICKPLAY_MAIN(run)

namespace tickplay::cli {

using ProgramMain = int (*)(int argc, char** argv);

#ifdef _WIN32
int runMain(int argc, wchar_t** argv, ProgramMain program);
#define TICKPLAY_MAIN(program) \
    int wmain(int argc, wchar_t** argv) { return ::tickplay::cli::runMain(argc, argv, program); }
#else
int runMain(int argc, char** argv, ProgramMain program);
#define TICKPLAY_MAIN(program) \
    int main(int argc, char** argv) { return ::tickplay::cli::runMain(argc, argv, program); }
#endif

}  // namespace tickplay::cli
