// kmdsp's output helpers, shared by its command files: names as they may reach
// the terminal, JSON strings, standard output and error lines.
#pragma once

#include <cstdio>
#include <string>

#include "kmSupport/kmConvert.h"

namespace kmdsp {

// Names read from a device (serial number, product) as they may reach the terminal.
inline std::string Shown(const std::wstring& s) {
    return kmPrintableUtf8(ConvertUnicodeToUTF8(s));
}

inline std::string Utf8(const std::wstring& s) {
    return ConvertUnicodeToUTF8(s);
}

inline void Out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

inline int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "kmdsp: %s\n", message.c_str());
    return code;
}

inline std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (unsigned char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace kmdsp
