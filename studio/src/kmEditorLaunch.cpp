/*
 * Turns a microphone's identity into the program path and argument list of its editor, refusing
 * names that are not plain file names.
 */
#include "kmEditorLaunch.h"

#include "kmSupport/kmConvert.h"

bool kmIsPlainFileName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

bool kmBuildEditorLaunch(const std::string& folder, const std::wstring& exe, const std::wstring& serial,
                         uint8_t api, uint8_t fw, const std::wstring& product,
                         const std::wstring& friendlyName, kmEditorLaunch& launch) {
    if (!kmIsPlainFileName(exe))
        return false;
    launch.program = folder + ConvertUnicodeToUTF8(exe);
    // Each value is its own list element, so a friendly name with blanks needs no quoting;
    // std::to_string prints a uint8_t as a number, so api 2 gives "/API:2".
    launch.arguments = {
        "/SN:" + ConvertUnicodeToUTF8(serial),
        "/API:" + std::to_string(api),
        "/FW:" + std::to_string(fw),
        "/DN:" + ConvertUnicodeToUTF8(product),
        "/FN:" + ConvertUnicodeToUTF8(friendlyName),
    };
    return true;
}
