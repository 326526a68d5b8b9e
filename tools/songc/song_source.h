#pragma once
// The readable song source (data/README.md describes it) compiled into a module description
// that the image writer turns into bytes. Parsing does no I/O: the caller reads the file and
// prints the error with the file name in front.

#include <string>
#include <string_view>

#include "io/error.h"
#include "tools/imagewriter/image_writer.h"

namespace tickplay::songc {

// Parses a whole song source into *song. The error, when the source is malformed or describes a
// song the loader would reject, is the first fault as "line:column: what is wrong" (lines and
// columns count from 1; a column counts bytes); *song is then unspecified.
Error parseSong(std::string_view text, image::ModuleDesc* song);

}  // namespace tickplay::songc
