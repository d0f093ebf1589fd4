/*
 * Converts GUIDs to text and back. Guid2Str writes bare lowercase hexadecimal and Str2Guid reads
 * that form, braced or not, in either case; the underscore form of Guid2Str_ does not parse back.
 */
#include "kmSupport/kmGuid.h"

#include <cwchar>

std::wstring Guid2Str(const GUID& g) {
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::wstring Guid2Str_(const GUID& guid) {
    std::wstring s = Guid2Str(guid);
    for (auto& c : s)
        if (c == L'-')
            c = L'_';
    return s;
}

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Strict form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: exactly 38 characters.
bool ParseBraced(const std::wstring& s, GUID& out) {
    // 32 digits, 4 hyphens and 2 braces make the 38 characters checked below, so the loops cannot
    // run past the end.
    static constexpr int groups[] = {8, 4, 4, 4, 12};
    if (s.size() != 38 || s.front() != L'{' || s.back() != L'}')
        return false;
    uint8_t bytes[16];
    size_t pos = 1;
    int nibble = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (s[pos] != L'-')
                return false;
            ++pos;
        }
        for (int i = 0; i < groups[g]; ++i, ++pos, ++nibble) {
            int v = HexValue(s[pos]);
            if (v < 0)
                return false;
            // The first digit of a pair is the high half: "6b" stores 0x60, then ORs in 0x0b.
            if (nibble % 2 == 0)
                bytes[nibble / 2] = static_cast<uint8_t>(v << 4);
            else
                bytes[nibble / 2] |= static_cast<uint8_t>(v);
        }
    }
    // Shifts keep the digits' text order whatever the host byte order. The output is written only
    // after a full parse.
    out.Data1 =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    out.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    out.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        out.Data4[i] = bytes[8 + i];
    return true;
}

} // namespace

GUID Str2Guid(const std::wstring& text) {
    GUID g;
    // Braced input grows to 40 characters here, fails the length check and is parsed as it stands
    // below.
    if (ParseBraced(L"{" + text + L"}", g))
        return g;
    if (ParseBraced(text, g))
        return g;
    return GUID{};
}
