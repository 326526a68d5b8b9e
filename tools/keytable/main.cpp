// tickplay-keytable: writes the player's key table (cli/keys.h) as the page's JavaScript
// module, as the README's Markdown table or as the manual page's KEYS section.
//
//   tickplay-keytable --js|--markdown|--man [FILE]
//
// Without FILE the text goes to standard output. Exit status 0, 1 when FILE cannot be written,
// 2 for a bad command line.

#include <string>
#include <string_view>

#include "cli/keys.h"
#include "cli/run_main.h"
#include "io/console.h"
#include "io/file.h"

namespace tickplay {
namespace {

constexpr int kExitUsage = 2;

int run(int argc, char** argv) {
    const std::string_view form = argc >= 2 ? argv[1] : "";
    std::string text;
    if (form == "--js")
        text = cli::keyModuleJavaScript();
    else if (form == "--markdown")
        text = cli::keyHelpMarkdown();
    else if (form == "--man")
        text = cli::keyHelpManPage();
    if (text.empty() || argc > 3) {
        io::writeMessage(io::ConsoleStream::Error, {"usage: tickplay-keytable --js|--markdown|--man [FILE]\n"});
        return kExitUsage;
    }
    if (argc == 3) {
        io::OutputFile out;
        Error error = out.open(argv[2]);
        if (!error) error = out.write(text.data(), text.size());
        if (!error) error = out.finish();
        if (error) {
            io::writeMessage(io::ConsoleStream::Error, {"tickplay-keytable: ", error.message, "\n"});
            return 1;
        }
        return 0;
    }
    io::writeMessage(io::ConsoleStream::Out, {text});
    return 0;
}

}  // namespace
}  // namespace tickplay

TICKPLAY_MAIN(tickplay::run)
