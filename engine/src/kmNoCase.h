// Name comparison of the engine: letters A to Z match their lower case, every
// other character only itself.
#pragma once

#include <string_view>

inline wchar_t kmFoldAZ(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

inline bool kmEqualNoCaseAZ(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kmFoldAZ(a[i]) != kmFoldAZ(b[i]))
            return false;
    return true;
}

inline bool kmEqualNoCaseAZ(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}
