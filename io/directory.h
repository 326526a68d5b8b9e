#pragma once
// The entries of a directory, as the folder search of the programs' inputs walks them. Names are
// UTF-8; on Windows they come from the wide-character calls, so any name a user can make works.

#include <string>
#include <vector>

#include "io/error.h"

namespace tickplay::io {

// The names in the directory at `path`, "." and ".." left out, in the order the system gives
// them. An error saying why it cannot be read ("cannot open: Permission denied").
Error listDirectory(const std::string& path, std::vector<std::string>* names);

// `name` inside the directory `directory`, joined by the system's separator unless the
// directory already ends with one ("mods/" and "a.hvl" give "mods/a.hvl").
std::string pathInside(const std::string& directory, const std::string& name);

// Creates the directory at `path` and every missing one above it, as `mkdir -p` does (new ones
// get the mode the umask allows). An existing directory is no error; anything else in the way is.
Error makeDirectories(const std::string& path);

}  // namespace tickplay::io
