/*
 * Builds and checks typed registry values and compares key names without regard to case. A value
 * keeps text in one field and the bytes of other types in another, and each factory fills just one
 * of them. Name comparison folds character by character, so a folded name keeps its length.
 */
#include "kmPlatform/kmRegValue.h"

kmRegValue kmRegValue::String(std::wstring text, DWORD type) {
    kmRegValue v;
    v.type = type;
    v.text = std::move(text);
    return v;
}

kmRegValue kmRegValue::Dword(DWORD value) {
    kmRegValue v;
    v.type = REG_DWORD;
    // Lowest byte first whatever the machine's own order: 0x12345678 is kept as 78 56 34 12, and
    // AsDword puts it together the same way.
    v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return v;
}

kmRegValue kmRegValue::Binary(std::vector<uint8_t> bytes, DWORD type) {
    kmRegValue v;
    v.type = type;
    v.data = std::move(bytes);
    return v;
}

DWORD kmRegValue::AsDword() const {
    // A wrong type or length reads as 0, just like a stored 0, so callers that care must look at
    // the type first.
    if (type != REG_DWORD || data.size() != 4)
        return 0;
    return DWORD(data[0]) | (DWORD(data[1]) << 8) | (DWORD(data[2]) << 16) | (DWORD(data[3]) << 24);
}

bool kmRegValue::IsWellFormed() const {
    // Text types must leave the byte field empty, the others the text field; beyond that only the
    // two integer types have a fixed length.
    if (kmRegIsTextType(type))
        return data.empty();
    if (!text.empty())
        return false;
    if (type == REG_DWORD)
        return data.size() == 4;
    if (type == REG_QWORD)
        return data.size() == 8;
    return true;
}

namespace {

// The upper-case form of a letter of the scripts named in the header; any
// other character as it is.
uint32_t FoldCase(uint32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // Latin-1 à..þ
        return c - 0x20;
    if (c == 0xFF) // ÿ
        return 0x178;
    if (c >= 0x100 && c <= 0x17E) { // Latin Extended-A: pairs of upper and lower case
        // These have no partner next to them: the pair rule would turn U+0131 into U+0130 and
        // U+0138 into U+0137.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178)
            return c;
        // Where the lower case is odd, clearing the last bit gives the upper case: 0x101 becomes
        // 0x100.
        const bool lowerOdd = c <= 0x137 || (c >= 0x14A && c <= 0x177);
        if (lowerOdd)
            return c & ~1u;
        return (c % 2 == 0) ? c - 1 : c; // 0139..0148 and 0179..017E: upper odd, lower even
    }
    // Subtracting 0x20 from the final sigma would give 0x3A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3C9) // Greek α..ω, final sigma to Σ
        return c == 0x3C2 ? 0x3A3 : c - 0x20;
    if (c >= 0x430 && c <= 0x44F) // Cyrillic а..я
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) // Cyrillic ѐ..џ
        return c - 0x50;
    return c;
}

} // namespace

std::wstring kmRegFoldName(const std::wstring& name) {
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(FoldCase(static_cast<uint32_t>(c)));
    return folded;
}

bool kmRegNamesEqual(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldCase(static_cast<uint32_t>(a[i])) != FoldCase(static_cast<uint32_t>(b[i])))
            return false;
    return true;
}
