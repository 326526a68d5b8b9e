#pragma once
// The readable song source (data/README.md describes it) compiled into a module description
// that the image writer turns into bytes. Parsing does no I/O: the caller reads the file and
// prints the error with the file name in front.

#include <string>
#include <string_view>

#include "tools/imagewriter/image_writer.h"

namespace tickplay::songc {

// Where and why a source was refused. Lines and columns count from 1; a column counts bytes.
struct SourceError {
    int line = 0;
    int column = 0;
    std::string message;
};

// Parses a whole song source into *song. Returns false, with the first fault in *error, when the
// source is malformed or describes a song the loader would reject; *song is then unspecified.
bool parseSong(std::string_view text, image::ModuleDesc* song, SourceError* error);

}  // namespace tickplay::songc
