/*
 * Turns strings and numbers into JSON tokens for a document assembled elsewhere.
 */
#include "kmVox/kmVoxJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string kmVoxJsonQuote(const std::string& utf8) {
    std::string out = "\"";
    for (const char ch : utf8) {
        // As a signed char, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string kmVoxJsonNumber(double value) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    // Shortest text that reads back exactly, independent of locale; not null-terminated.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
