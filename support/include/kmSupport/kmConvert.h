// Code-page and UTF-8 conversions. Wide text is std::wstring (UTF-32 on Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kmExport.h"

inline constexpr uint32_t KM_CP_ACP = 0;      // the system's default: UTF-8 here
inline constexpr uint32_t KM_CP_UTF8 = 65001; // UTF-8

// Converts 8-bit text in the given code page (0, 65001, 1250, 1251, 1252,
// 20127, 28591 ... any page iconv knows as CPnnnn) to wide text. The result
// stops at the first NUL. Unknown pages give an empty text.
KMSUPPORT_API std::wstring kmA2W(const std::string& text, uint32_t codePage);
// Converts wide text to 8-bit text in the given code page. Characters the page
// cannot represent become '?'.
KMSUPPORT_API std::string kmW2A(const std::wstring& text, uint32_t codePage);

// UTF-8 to wide text. Ill-formed sequences become U+FFFD; never fails.
KMSUPPORT_API std::wstring ConvertUTF8ToUnicode(const std::string& text);
// Wide text to UTF-8 without byte-order mark. Values that are no Unicode
// scalar value become U+FFFD.
KMSUPPORT_API std::string ConvertUnicodeToUTF8(const std::wstring& text);

// UTF-8 text as it may be shown on a terminal: control characters (U+0000-U+001F,
// U+007F-U+009F), which could move the cursor or start an escape sequence, and
// ill-formed sequences become '?'. For names that come from devices.
KMSUPPORT_API std::string kmPrintableUtf8(std::string_view text);

// Whether two texts are equal without regard to case (towlower, character by
// character): serial numbers, makers and profile names.
KMSUPPORT_API bool kmEqualNoCase(std::wstring_view a, std::wstring_view b);

// Appends the UTF-8 form of one Unicode scalar value.
KMSUPPORT_API void kmAppendUtf8(std::string& out, char32_t c);
// Decodes the UTF-8 sequence that starts at text[i] and advances i past it.
// For an ill-formed sequence: nothing, and i moves past the lead byte and the
// continuation bytes that followed it (at most the sequence's length).
KMSUPPORT_API std::optional<char32_t> kmDecodeUtf8(std::string_view text, size_t& i);
