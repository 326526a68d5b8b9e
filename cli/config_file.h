#pragma once
// A user's configuration file: the long options a program is to start with, one a line, read
// before the command line (whose options then win):
//
//     # ~/.config/tickplay/tickplay.conf
//     device silent
//     loops=2
//     --shuffle
//
// A line is an option's long name (with or without its two dashes, cut to a prefix only one
// option has, as on the command line), then its value after a space or '='. Empty lines and
// lines beginning with '#' are left out.

#include <span>
#include <string>

#include "cli/options.h"
#include "io/error.h"

namespace tickplay::cli {

// Where the configuration of `program` is: $XDG_CONFIG_HOME/PROGRAM/PROGRAM.conf, or
// $HOME/.config/PROGRAM/PROGRAM.conf when XDG_CONFIG_HOME is not set to an absolute path; on
// Windows %APPDATA%\PROGRAM\PROGRAM.conf. Empty when the environment names no such place.
std::string configFilePath(const char* program);

// Appends the options of the file at `path` to line->options, in the order of its lines, each
// named in messages by the file and its line ("PATH:3: --loops"). A missing file, or one
// behind a folder this user may not look into, is no error and gives none. An error saying which line is wrong and why, or why the file cannot be read;
// the options of `commandLineOnly` (long names, such as "help") are refused there.
Error readConfigFile(const std::string& path, std::span<const OptionDef> table,
                     std::span<const char* const> commandLineOnly, CommandLine* line);

}  // namespace tickplay::cli
