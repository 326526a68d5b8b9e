#include "cli/config_file.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/text_lines.h"
#include "io/file.h"
#ifdef _WIN32
#include "io/windows_text.h"
#endif

namespace tickplay::cli {
namespace {

constexpr size_t kMaxConfigBytes = 64 * 1024;  // far more than any list of options

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

#ifdef _WIN32
std::string environmentText(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? io::utf8Text(value) : std::string();
}
#else
std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
#endif

// One line that holds an option: its name, then its value after blanks or '='.
Error takeLine(std::string_view text, const std::string& where, std::span<const OptionDef> table,
               std::span<const char* const> commandLineOnly, CommandLine* line) {
    if (text.substr(0, 2) == "--") {
        text.remove_prefix(2);
    } else if (text.front() == '-') {
        return Error{where + ": '" + std::string(text) + "' is not a long option (write the option's long name)"};
    }
    size_t end = 0;
    while (end < text.size() && text[end] != '=' && !isBlank(text[end])) ++end;
    const std::string_view name = text.substr(0, end);
    std::string_view rest = trimmed(text.substr(end));
    const bool equals = !rest.empty() && rest.front() == '=';
    if (equals) rest = trimmed(rest.substr(1));
    const OptionDef* def = nullptr;
    if (Error error = findLongOption(table, name, &def)) return Error{where + ": " + error.message};
    const std::string option = std::string("--") + def->longName;
    for (const char* only : commandLineOnly) {
        if (std::string_view(only) == def->longName)
            return Error{where + ": " + option + " is for the command line only, not for a configuration file"};
    }
    if (def->valueName == nullptr && (equals || !rest.empty()))
        return Error{where + ": option '" + option + "' takes no value"};
    if (def->valueName != nullptr && !equals && rest.empty())
        return Error{where + ": option '" + option + "' needs a value (" + def->valueName + ")"};
    line->options.push_back(OptionValue{def, where + ": " + option, std::string(rest)});
    return {};
}

}  // namespace

std::string configFilePath(const char* program) {
    const std::string name = std::string(program) + "/" + program + ".conf";
#ifdef _WIN32
    const std::string appData = environmentText(L"APPDATA");
    if (appData.empty()) return {};
    return appData + "\\" + program + "\\" + program + ".conf";
#else
    // A relative XDG_CONFIG_HOME is not to be used (the XDG base directory rules).
    const std::string xdg = environmentText("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg + (xdg.back() == '/' ? "" : "/") + name;
    const std::string home = environmentText("HOME");
    if (home.empty()) return {};
    return home + (home.back() == '/' ? "" : "/") + ".config/" + name;
#endif
}

Error readConfigFile(const std::string& path, std::span<const OptionDef> table,
                     std::span<const char* const> commandLineOnly, CommandLine* line) {
    const io::PathKind kind = io::pathKind(path.c_str());
    // A folder on the way that this user may not look into (another user's HOME, as after su
    // without -) holds no configuration of theirs; a file of theirs that cannot be read is told.
    if (kind == io::PathKind::Absent || kind == io::PathKind::Unreachable) return {};
    // Only a file is read: a pipe or a device there would hold every start of the program.
    if (kind != io::PathKind::RegularFile) return Error{path + ": the configuration is not a file"};
    std::vector<uint8_t> bytes;
    const io::ReadResult read = io::readWholeFile(path.c_str(), kMaxConfigBytes, &bytes);
    if (!read.ok()) return Error{path + ": " + read.error.message};
    Error error;
    forEachLine(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                [&](size_t number, std::string_view content) {
                    if (content.empty() || content.front() == '#') return true;
                    error = takeLine(content, path + ":" + std::to_string(number), table, commandLineOnly, line);
                    return !error;
                });
    return error;
}

}  // namespace tickplay::cli
