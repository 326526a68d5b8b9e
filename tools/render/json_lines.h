#pragma once
// One JSON object a line, for scripts (--json), written with nlohmann-json. Text from a file
// (titles, instrument names, paths) may hold any bytes: each byte that is not part of valid UTF-8
// becomes U+FFFD, and everything outside printable ASCII is written as a \u escape, so a line is
// valid JSON whatever the file held and never moves a terminal's cursor.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tickplay::render {

bool jsonAvailable();  // this build has the JSON library

class JsonLine {
public:
    JsonLine();
    ~JsonLine();
    JsonLine(const JsonLine& other);
    JsonLine& operator=(const JsonLine& other);

    JsonLine& text(const char* key, std::string_view bytes);
    JsonLine& number(const char* key, double value);  // a value that is not finite is written as null
    JsonLine& integer(const char* key, int64_t value);
    JsonLine& flag(const char* key, bool value);
    JsonLine& null(const char* key);
    JsonLine& objects(const char* key, const std::vector<JsonLine>& items);

    std::string line() const;  // the object and "\n"

private:
    struct Value;
    std::unique_ptr<Value> value_;
};

}  // namespace tickplay::render
