/*
 * Parses arguments of the form /NAME:value into a kmEditorCommandLine and a state. The first
 * element is skipped, and so are arguments that do not look like options. An unknown option or one
 * without a value ends the parse at once, with the fields read before it still set in out.
 */
#include "kmEditorCore/kmEditorCommandLine.h"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace {

// Both strings must end together, so neither "S" nor "SNX" matches "SN".
bool SameName(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return i == a.size() && b[i] == L'\0';
}

} // namespace

uint8_t kmTextToByte(const std::wstring& text) {
    // Like atoi: leading blanks, an optional sign, the digits that follow; an
    // out-of-range number saturates instead of being undefined.
    long long v = std::wcstoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    // Only the low byte is kept: "300" gives 44 and "-1" gives 255.
    return static_cast<uint8_t>(static_cast<unsigned long long>(v) & 0xFF);
}

int kmParseEditorCommandLine(const std::vector<std::wstring>& args, kmEditorCommandLine& out) {
    out = kmEditorCommandLine{};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.size() < 3 || arg[0] != L'/')
            continue;
        std::wstring name, value;
        const size_t colon = arg.find(L':');
        // The colon splits only after a name of one to three characters, as in "/API:2", where it
        // is at index 4. Otherwise the whole text is the name and matches no option.
        if (colon != std::wstring::npos && colon >= 2 && colon <= 4) {
            name = arg.substr(1, colon - 1);
            value = arg.substr(colon + 1);
        } else {
            name = arg.substr(1);
        }

        std::wstring* text = nullptr;
        uint8_t* number = nullptr;
        if (SameName(name, L"SN"))
            text = &out.serialNumber;
        else if (SameName(name, L"DN"))
            text = &out.productName;
        else if (SameName(name, L"FN"))
            text = &out.friendlyName;
        else if (SameName(name, L"API"))
            number = &out.apiVersion;
        else if (SameName(name, L"FW"))
            number = &out.fwVersion;
        else
            return out.state = KM_CMDLINE_UNKNOWN_OPTION;

        // The name is judged first, so "/XX" is unknown while "/SN" and "/SN:" are incomplete.
        if (value.empty())
            return out.state = KM_CMDLINE_INCOMPLETE;
        if (text)
            *text = value;
        else
            *number = kmTextToByte(value);
    }
    // A number of 0 counts as not given, so "/API:0" alone ends as KM_CMDLINE_EMPTY.
    const bool nothing = out.serialNumber.empty() && out.productName.empty() && out.friendlyName.empty() &&
                         out.apiVersion == 0 && out.fwVersion == 0;
    return out.state = nothing ? KM_CMDLINE_EMPTY : KM_CMDLINE_OK;
}
