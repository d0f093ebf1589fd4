/*
 * Converts text between wide characters, UTF-8 and numbered code pages, and compares wide texts
 * without regard to case. Each wide character is taken as one whole code point, not as half of a
 * surrogate pair. kmDecodeUtf8 and kmAppendUtf8 do the UTF-8 work for the other functions, while
 * other code pages go through iconv. Input that cannot be converted is replaced and the conversion
 * goes on; a page unknown to iconv gives an empty text.
 */
#include "kmSupport/kmConvert.h"

#include <cwctype>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>
#include <string_view>

namespace {

// Numbers without a case of their own become iconv's CP names: 1251 gives "CP1251".
std::string IconvName(uint32_t codePage) {
    switch (codePage) {
    case 0:
    case 65001:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 1200:
        return "UTF-16LE";
    default:
        return "CP" + std::to_string(codePage);
    }
}

// Converts through iconv; returns false when the page is unknown. Bytes the
// target cannot take are replaced by `replacement` and conversion goes on.
bool IconvConvert(const char* to, const char* from, const char* in, size_t inLen, std::string& out,
                  size_t inStep, std::string_view replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char buf[4096];
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof(buf);
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, sizeof(buf) - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            // The buffer is full, not the input bad: its content is already saved, so go on with
            // an empty buffer.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input unit and put the replacement in.
            size_t skip = srcLeft < inStep ? srcLeft : inStep;
            // The step is one byte for code-page text and sizeof(wchar_t) for wide text, limited
            // to what is left so that a truncated tail ends the loop.
            src += skip;
            srcLeft -= skip;
            out += replacement;
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof(buf);
    // A call without input writes the closing sequence that stateful encodings need to return to
    // their initial state.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, sizeof(buf) - dstLeft);
    iconv_close(cd);
    return true;
}

} // namespace

std::string ConvertUnicodeToUTF8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // UTF-8 has no valid form for surrogates or values above U+10FFFF, so they become U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        kmAppendUtf8(out, c);
    }
    return out;
}

// Expects a valid code point and does not check it. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void kmAppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one character at i, which must be less than the text's size. i moves on by at least one
// byte even for bad input, so a caller's loop comes to an end.
std::optional<char32_t> kmDecodeUtf8(std::string_view text, size_t& i) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const unsigned char b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = 0;
    // min is the smallest value that needs this length; it rejects overlong forms such as C0 AF,
    // which would decode to 2F.
    char32_t c = 0, min = 0;
    if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    int k = 1;
    // Stops at the first byte that is not a continuation, leaving it for the next call: E2 82 41
    // gives one error, then 'A'.
    for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
        c = (c << 6) | (s[i + k] & 0x3F);
    i += k; // the lead byte and the continuation bytes it took
    if (k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

std::wstring ConvertUTF8ToUnicode(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const std::optional<char32_t> c = kmDecodeUtf8(text, i);
        out += c ? static_cast<wchar_t>(*c) : L'\xFFFD';
    }
    return out;
}

std::wstring kmA2W(const std::string& text, uint32_t codePage) {
    // Only the part before the first null character is converted.
    std::string in = text.substr(0, text.find('\0'));
    if (in.empty())
        return {};
    if (codePage == 0 || codePage == 65001)
        return ConvertUTF8ToUnicode(in);
    std::string out;
    static const wchar_t kReplacement = L'\xFFFD';
    // The replacement goes into the output as raw bytes, so U+FFFD is passed as the bytes of one
    // wchar_t to keep the output in whole units.
    if (!IconvConvert("WCHAR_T", IconvName(codePage).c_str(), in.data(), in.size(), out, 1,
                      std::string_view(reinterpret_cast<const char*>(&kReplacement), sizeof(wchar_t))))
        return {};
    std::wstring w(out.size() / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), out.data(), w.size() * sizeof(wchar_t));
    return w;
}

std::string kmW2A(const std::wstring& text, uint32_t codePage) {
    if (text.empty())
        return {};
    if (codePage == 0 || codePage == 65001)
        return ConvertUnicodeToUTF8(text);
    std::string out;
    if (!IconvConvert(IconvName(codePage).c_str(), "WCHAR_T", reinterpret_cast<const char*>(text.data()),
                      text.size() * sizeof(wchar_t), out, sizeof(wchar_t), "?"))
        return {};
    return out;
}

std::string kmPrintableUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const std::optional<char32_t> c = kmDecodeUtf8(text, i);
        // Line breaks, tabs and the other control characters become '?' as well, so the result
        // stays on one line.
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F))
            out += '?';
        else
            kmAppendUtf8(out, *c);
    }
    return out;
}

bool kmEqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    // Compares unit by unit with the current locale's lower-case mapping, so a letter never
    // matches a pair of letters.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}
