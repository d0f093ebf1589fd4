// Fuzz target: the text and path conversions of kmSupport. The first byte picks
// a code page; the rest is the text. Checks what each conversion promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kmSupport/kmConvert.h"
#include "kmSupport/kmPath.h"

namespace {

constexpr uint32_t kCodePages[] = {KM_CP_ACP, KM_CP_UTF8, 1250, 1251, 1252, 20127, 28591, 437, 12345};

bool IsScalar(wchar_t c) {
    return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint32_t page = kCodePages[data[0] % std::size(kCodePages)];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // UTF-8 <-> wide: always well-formed, and a well-formed text comes back as it was.
    const std::wstring wide = ConvertUTF8ToUnicode(text);
    for (wchar_t c : wide)
        Check(IsScalar(c));
    const std::string utf8 = ConvertUnicodeToUTF8(wide);
    Check(ConvertUTF8ToUnicode(utf8) == wide);

    // The decoder always moves forward and never past the end.
    for (size_t i = 0; i < text.size();) {
        const size_t before = i;
        (void)kmDecodeUtf8(text, i);
        Check(i > before && i <= text.size());
    }

    // Terminal text: no control character and well-formed UTF-8.
    const std::string shown = kmPrintableUtf8(text);
    for (unsigned char c : shown)
        Check(c >= 0x20 && c != 0x7F);
    Check(ConvertUnicodeToUTF8(ConvertUTF8ToUnicode(shown)) == shown);
    for (wchar_t c : ConvertUTF8ToUnicode(shown))
        Check(!(c >= 0x80 && c <= 0x9F));

    // Code pages: never crash; the wide side stops at the first NUL.
    const std::wstring fromPage = kmA2W(text, page);
    Check(fromPage.find(L'\0') == std::wstring::npos);
    (void)kmW2A(fromPage, page);
    (void)kmW2A(wide, page);

    // One file or key name, never a path, never "." or "..".
    const std::wstring name = kmNameFromText(wide);
    Check(name.find_first_of(L"/\\") == std::wstring::npos);
    for (wchar_t c : name)
        Check(c >= 0x20 && c != 0x7F);
    Check(name != L"." && name != L"..");
    Check(!wide.empty() == !name.empty());

    const std::wstring folder = kmNormalizePath(wide);
    Check(folder.empty() || folder.back() == L'/');
    (void)kmExtractFilePath(wide.c_str());
    (void)kmCheckVidPid(wide, static_cast<uint16_t>(data[0] * 0x101), 0xEAB0);
    return 0;
}
