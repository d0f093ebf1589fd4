// Fuzz target: profile and friendly names as the user types them (UTF-8).
// The input is split at its first NUL byte into a friendly name and a profile
// name. A name that is accepted must keep the profile inside its folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kmEditorCore/CProfile.h"
#include "kmSupport/kmConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    const std::wstring friendly = ConvertUTF8ToUnicode(text.substr(0, split));
    const std::wstring name =
        ConvertUTF8ToUnicode(split == std::string::npos ? text : text.substr(split + 1));

    const std::wstring base = L"/home/ann/.local/share/kelmarine/KMProfile/";
    std::wstring folder;
    if (kmProfileFolder(base, friendly, folder)) {
        if (folder.compare(0, base.size(), base) != 0)
            std::abort(); // the friendly name left the profile folder
        if (!friendly.empty() && folder.find(L'/', base.size()) != folder.size() - 1)
            std::abort(); // more than one folder level below the profile folder
    }
    std::wstring path;
    if (kmProfilePath(folder, name, path)) {
        if (path.compare(0, folder.size(), folder) != 0 ||
            path.find(L'/', folder.size()) != std::wstring::npos)
            std::abort(); // the profile name left its folder
        if (kmProfileDisplayName(path) != name)
            std::abort(); // the list would show another name than the one given
    }
    return 0;
}
