// The product list: config.xml and the questions answered from it.
#include "kmAudioEngine/CKMAudioEngine.h"

#include "kmConfigFile.h"
#include "kmNoCase.h"
#include "kmSupport/kmConvert.h"

// Appends the entries of config.xml to the product list, so a second call lists every product
// again behind the first set. No folder, or a file that kmReadConfigFile rejects, leaves the list
// as it was.
void CKMAudioEngine::LoadConfig() {
    LogInfo(L"CoreAudio: load config.xml");
    const std::string folder = ProgramFolder();
    std::string path;
    if (!folder.empty()) {
        // Nothing is put between the two parts, so the folder must end with its separator.
        path = folder + "config.xml";
        LogInfo(L"CoreAudio: config.xml path %ls", ConvertUTF8ToUnicode(path).c_str());
    }
    if (path.empty())
        return;
    // Read outside the lock; only the append holds it.
    std::vector<_KM_CONFIG> entries;
    if (!kmReadConfigFile(path, entries))
        return;
    std::lock_guard lock(m_productLock);
    m_products.insert(m_products.end(), entries.begin(), entries.end());
}

// LoadConfig only appends, so an index below an earlier count still names the same entry after
// another load.
int CKMAudioEngine::GetProductCount() const {
    std::lock_guard lock(m_productLock);
    return static_cast<int>(m_products.size());
}

std::wstring CKMAudioEngine::GetProductNameByIndex(int index) const {
    std::lock_guard lock(m_productLock);
    // The sign is tested before the cast, which would turn -1 into a huge index. The name is
    // copied while the lock is held.
    return index >= 0 && size_t(index) < m_products.size() ? m_products[size_t(index)].device_name
                                                           : std::wstring();
}

std::wstring CKMAudioEngine::GetProductFriendlyNameByIndex(int index) const {
    std::lock_guard lock(m_productLock);
    return index >= 0 && size_t(index) < m_products.size() ? m_products[size_t(index)].friendly_name
                                                           : std::wstring();
}

// 0 stands for an index outside the list, but also for an entry whose api is 0 or absent.
uint8_t CKMAudioEngine::GetProductAPI(int index) const {
    std::lock_guard lock(m_productLock);
    return index >= 0 && size_t(index) < m_products.size() ? m_products[size_t(index)].api : 0;
}

uint8_t CKMAudioEngine::GetProductFW(int index) const {
    std::lock_guard lock(m_productLock);
    return index >= 0 && size_t(index) < m_products.size() ? m_products[size_t(index)].fw : 0;
}

// The first match wins. An empty friendlyName matches an entry without a friendly_name, and an
// empty result can mean no match or no editor.
std::wstring CKMAudioEngine::GetEditorExeByProduct(const std::wstring& friendlyName) const {
    std::lock_guard lock(m_productLock);
    for (const _KM_CONFIG& entry : m_products)
        if (kmEqualNoCaseAZ(entry.friendly_name, friendlyName))
            return entry.editor;
    return {};
}

int CKMAudioEngine::GetGroupId(const std::wstring& friendlyName) const {
    std::lock_guard lock(m_productLock);
    // The result is the position plus one: a match at i = 0 gives 1, which leaves 0 free for "not
    // found".
    for (size_t i = 0; i < m_products.size(); ++i)
        if (kmEqualNoCaseAZ(m_products[i].friendly_name, friendlyName))
            return static_cast<int>(i) + 1;
    return 0;
}

// Compares the device name alone, so FindFriendlyNameDevice may still find nothing for the same
// product when its versions differ.
bool CKMAudioEngine::IsDeviceInConfig(const std::wstring& product) const {
    std::lock_guard lock(m_productLock);
    for (const _KM_CONFIG& entry : m_products)
        if (kmEqualNoCaseAZ(entry.device_name, product))
            return true;
    return false;
}

std::wstring CKMAudioEngine::FindFriendlyNameDevice(uint8_t api, uint8_t fw,
                                                    const std::wstring& product) const {
    std::lock_guard lock(m_productLock);
    // All three values must agree, and the search goes on past entries that match only by name. An
    // empty result can also come from a matching entry without a friendly_name.
    for (const _KM_CONFIG& entry : m_products)
        if (kmEqualNoCaseAZ(entry.device_name, product) && entry.api == api && entry.fw == fw)
            return entry.friendly_name;
    return {};
}
