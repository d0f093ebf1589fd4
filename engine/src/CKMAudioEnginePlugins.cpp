// The plugin list: filled once by discovery, then only read.
#include "kmAudioEngine/CKMAudioEngine.h"

#include <cstring>

#include "kmPluginScan.h"

void CKMAudioEngine::LoadPlugins() {
    kmScanPlugins(ProgramFolder(), m_plugins);
}

int CKMAudioEngine::GetPluginCount() const {
    return static_cast<int>(m_plugins.size());
}

_KM_PLUGIN_INFO CKMAudioEngine::GetPlugin(int index) const {
    _KM_PLUGIN_INFO info;
    if (index >= 0 && size_t(index) < m_plugins.size())
        return m_plugins[size_t(index)];
    std::memset(&info, 0, sizeof(info));
    return info;
}
