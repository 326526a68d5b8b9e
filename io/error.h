#pragma once
// The one way the programs and tools say that something went wrong: a function that can fail
// returns an Error, empty when it did not. The message is the text the user reads after the
// program's own prefix ("cannot open: No such file or directory"), never a code to look up.
// The engine keeps its own results (a null song and a LoadError); this header is above it.
//
//     if (const Error error = readModuleFile(path, &image)) report(error.message);

#include <string>

namespace tickplay {

struct Error {
    std::string message;  // what went wrong, in the user's words; empty when nothing did

    explicit operator bool() const { return !message.empty(); }
};

}  // namespace tickplay
