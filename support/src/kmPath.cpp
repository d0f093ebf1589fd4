/*
 * Handles '/'-separated paths and names as plain text, without touching the file system. The
 * length limits are fixed numbers of characters; depending on the function, an overlong path is
 * cut or gives an empty result.
 */
#include "kmSupport/kmPath.h"

#include <cwchar>
#include <cwctype>

std::wstring kmNormalizePath(const std::wstring& path) {
    // A buffer of 260 units keeps at most 258 characters, leaving room for the
    // separator and the NUL.
    std::wstring s = path.substr(0, std::min<size_t>(wcsnlen(path.c_str(), path.size()), 258));
    // An empty path stays empty; adding a separator would turn it into the root folder.
    if (!s.empty() && s.back() != L'/')
        s += L'/';
    return s;
}

std::wstring kmExtractFilePath(const wchar_t* path) {
    if (path == nullptr)
        return {};
    // The bounded scan reads at most 261 characters, enough to tell that a path exceeds 259.
    const size_t len = wcsnlen(path, 261);
    if (len > 259)
        return {};
    std::wstring s(path, len);
    const size_t slash = s.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    // The folder counts with its trailing slash and may have at most 255 characters.
    if (slash + 1 > 255)
        return {};
    return s.substr(0, slash + 1);
}

int kmCheckVidPid(const std::wstring& path, uint16_t vid, uint16_t pid) {
    wchar_t vidToken[16], pidToken[16];
    std::swprintf(vidToken, 16, L"VID_%x", vid);
    std::swprintf(pidToken, 16, L"PID_%x", pid);
    auto upper = [](std::wstring s) {
        for (auto& c : s)
            c = static_cast<wchar_t>(std::towupper(c));
        return s;
    };
    const std::wstring p = upper(path);
    const size_t v = p.find(upper(vidToken));
    const size_t d = p.find(upper(pidToken));
    // Both tokens must occur, in either order, and neither at the very start of the path.
    return (v != std::wstring::npos && d != std::wstring::npos && v != 0 && d != 0) ? 1 : 0;
}

std::wstring kmNameFromText(const std::wstring& text) {
    // Both names hold only characters the loop would keep, yet as path components they mean this
    // folder and its parent.
    if (text == L".")
        return L"%2E";
    if (text == L"..")
        return L"%2E%2E";
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const uint32_t u = static_cast<uint32_t>(c);
        // Escaping '%' as well keeps results distinct: "a/b" becomes "a%2Fb", while a literal
        // "a%2Fb" becomes "a%252Fb".
        if (c == L'/' || c == L'\\' || c == L'%' || u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            wchar_t code[8];
            std::swprintf(code, 8, L"%%%02X", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}
