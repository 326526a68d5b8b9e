/*
 * Builds one JSON object key by key and turns it into a single line of ASCII text. The setters
 * store into the nlohmann object behind value_ and return *this, so calls can be chained; line()
 * only reads that object, so more keys may be set after it. Without TICKPLAY_HAVE_JSON the same
 * methods drop what they are given and line() yields an empty object, so jsonAvailable() tells a
 * caller whether the output carries data.
 */
#include "tools/render/json_lines.h"

#include <cmath>

#ifdef TICKPLAY_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

namespace tickplay::render {

#ifdef TICKPLAY_HAVE_JSON

bool jsonAvailable() { return true; }

// An ordered_json keeps keys in the order they were first set; setting a key again replaces its
// value in the old place. Starting from object() makes a line without keys {} instead of null.
struct JsonLine::Value {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
};

JsonLine::JsonLine() : value_(std::make_unique<Value>()) {}
// Defined here because unique_ptr needs the complete Value to delete it.
JsonLine::~JsonLine() = default;
JsonLine::JsonLine(const JsonLine& other) : value_(std::make_unique<Value>(*other.value_)) {}
JsonLine& JsonLine::operator=(const JsonLine& other) {
    *value_ = *other.value_;
    return *this;
}

JsonLine& JsonLine::text(const char* key, std::string_view bytes) {
    value_->object[key] = std::string(bytes);  // checked as UTF-8 only when written: see line()
    return *this;
}

JsonLine& JsonLine::number(const char* key, double value) {
    // JSON has no way to write NaN or infinity.
    if (std::isfinite(value)) {
        value_->object[key] = value;
    } else {
        value_->object[key] = nullptr;
    }
    return *this;
}

JsonLine& JsonLine::integer(const char* key, int64_t value) {
    value_->object[key] = value;
    return *this;
}

JsonLine& JsonLine::flag(const char* key, bool value) {
    value_->object[key] = value;
    return *this;
}

JsonLine& JsonLine::null(const char* key) {
    value_->object[key] = nullptr;
    return *this;
}

JsonLine& JsonLine::objects(const char* key, const std::vector<JsonLine>& items) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Copies each item's object, so the list does not follow later changes to items; no items give
    // [].
    for (const JsonLine& item : items) list.push_back(item.value_->object);
    value_->object[key] = std::move(list);
    return *this;
}

// The indent of -1 keeps everything on one line. Without the replace handler dump() would throw on
// invalid UTF-8.
std::string JsonLine::line() const {
    // ensure_ascii: every character past ASCII as \uXXXX; replace: a bad byte as U+FFFD.
    std::string text = value_->object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    // DEL is the one ASCII control JSON leaves as it is; it can only stand inside a string here.
    for (size_t at; (at = text.find('\x7f')) != std::string::npos;) text.replace(at, 1, "\\u007f");
    return text + "\n";
}

#else

bool jsonAvailable() { return false; }
struct JsonLine::Value {};
JsonLine::JsonLine() : value_(std::make_unique<Value>()) {}
JsonLine::~JsonLine() = default;
JsonLine::JsonLine(const JsonLine&) : value_(std::make_unique<Value>()) {}
JsonLine& JsonLine::operator=(const JsonLine&) { return *this; }
JsonLine& JsonLine::text(const char*, std::string_view) { return *this; }
JsonLine& JsonLine::number(const char*, double) { return *this; }
JsonLine& JsonLine::integer(const char*, int64_t) { return *this; }
JsonLine& JsonLine::flag(const char*, bool) { return *this; }
JsonLine& JsonLine::null(const char*) { return *this; }
JsonLine& JsonLine::objects(const char*, const std::vector<JsonLine>&) { return *this; }
std::string JsonLine::line() const { return "{}\n"; }

#endif

}  // namespace tickplay::render
