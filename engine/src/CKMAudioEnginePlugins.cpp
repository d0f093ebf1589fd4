// The plugin list: filled once by discovery, then only read.
#include "kmAudioEngine/CKMAudioEngine.h"

#include <cstring>

#include "kmPluginScan.h"
#include "kmSupport/kmConvert.h"

void CKMAudioEngine::LoadPlugins() {
    kmScanPlugins(ProgramFolder(), m_plugins, [this](const std::string& path, const std::string& reason) {
        // The converted strings are temporaries that live until the LogError call has returned, so
        // their c_str() pointers stay valid while the text is formatted.
        LogError(L"CoreAudio: plugin %ls not loaded: %ls", ConvertUTF8ToUnicode(path).c_str(),
                 ConvertUTF8ToUnicode(reason).c_str());
    });
}

int CKMAudioEngine::GetPluginCount() const {
    return static_cast<int>(m_plugins.size());
}

_KM_PLUGIN_INFO CKMAudioEngine::GetPlugin(int index) const {
    _KM_PLUGIN_INFO info;
    // With two plugins, 0 and 1 return a copy of the entry; -1 and 2 fall through to the
    // zero-filled record.
    if (index >= 0 && size_t(index) < m_plugins.size())
        return m_plugins[size_t(index)];
    std::memset(&info, 0, sizeof(info));
    return info;
}
