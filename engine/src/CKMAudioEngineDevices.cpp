// Microphone discovery: the maker's microphones on the HID-to-UART bridges,
// paired with their capture endpoints through the USB container id.
//
// The engine lock guards the microphone list and nothing else: every HID call,
// registry read, endpoint walk and message happens with the lock released, and
// records leave the list under the lock but are destroyed after it.
#include <algorithm>
#include <cstring>

#include "kmAudioEngine/CKMAudioEngine.h"

#include "kmNoCase.h"
#include "kmPlatform/CMicLock.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmRegistry.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"

namespace {

constexpr const wchar_t* kUsbKeyFormat = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EAB0\\";
constexpr const wchar_t* kContainerIdValue = L"ContainerID";
// The longest "ContainerID" text taken: 260 units with its NUL.
constexpr size_t kContainerIdUnits = 260;

// A key opened for reading, closed with the scope.
class CReadKey {
public:
    explicit CReadKey(const std::wstring& subKey) {
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~CReadKey() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    CReadKey(const CReadKey&) = delete;
    CReadKey& operator=(const CReadKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The "ContainerID" text of the microphone with that serial number: a text
// value that fits in 260 units and ends with its NUL. False otherwise.
bool ReadContainerId(const std::wstring& serial, std::wstring& text) {
    CReadKey key(kUsbKeyFormat + serial);
    if (key.Get() == nullptr)
        return false;
    wchar_t buffer[kContainerIdUnits] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    if (RegQueryValueEx(key.Get(), kContainerIdValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                        &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    if (size < sizeof(wchar_t) || size > sizeof(buffer) || size % sizeof(wchar_t) != 0)
        return false;
    if (buffer[size / sizeof(wchar_t) - 1] != L'\0')
        return false;
    text = buffer;
    return true;
}

} // namespace

std::shared_ptr<kmAudioEnumerator> CKMAudioEngine::CreateEnumerator() {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    const HRESULT hr =
        m_createEnumerator ? m_createEnumerator(enumerator) : kmAudioCreateEnumerator(enumerator);
    // A server that cannot be reached still gives an enumerator, whose calls fail.
    return SUCCEEDED(hr) || enumerator ? enumerator : nullptr;
}

const CWMAudioDevice* CKMAudioEngine::Listed(const std::wstring& serial) const {
    const auto it = std::find_if(m_microphones.begin(), m_microphones.end(), [&serial](const auto& mic) {
        return kmEqualNoCaseAZ(mic->GetSN(), serial);
    });
    return it != m_microphones.end() ? it->get() : nullptr;
}

bool CKMAudioEngine::IsListed(const std::wstring& serial) const {
    return std::any_of(m_microphones.begin(), m_microphones.end(),
                       [&serial](const auto& mic) { return kmEqualNoCaseAZ(mic->GetSN(), serial); });
}

bool CKMAudioEngine::FillDevicesKM() {
    LogInfo(L"CoreAudio: call FillDevicesKM");
    uint32_t count = 0;
    if (m_hid.GetNumDevices(&count, 0, 0) != HID_UART_SUCCESS)
        return true;
    LogInfo(L"CoreAudio: HidUart_GetNumDevices: %d", static_cast<int>(count));

    for (uint32_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        // A string counts as read with status 0 and also with 0x12 (read timed out).
        const auto readString = [this, i](uint32_t option, std::wstring& text) {
            char buffer[HID_UART_DEVICE_STRLEN] = {};
            const HID_UART_STATUS status = m_hid.GetString(i, 0, 0, buffer, option);
            buffer[HID_UART_DEVICE_STRLEN - 1] = '\0';
            const bool read = status == HID_UART_SUCCESS || status == HID_UART_READ_TIMED_OUT;
            text = read ? ConvertUTF8ToUnicode(buffer) : std::wstring();
            return read;
        };
        std::wstring manufacturer, serial, product;
        const bool manufacturerRead = readString(HID_UART_GET_MANUFACTURER_STR, manufacturer);
        if (manufacturerRead) {
            LogInfo(L"CoreAudio: HID_UART_GET_MANUFACTURER_STR [%i]: %ls", index, manufacturer.c_str());
            if (kmEqualNoCaseAZ(manufacturer, L"Logitech"))
                continue;
        }
        const bool serialRead = readString(HID_UART_GET_SERIAL_STR, serial);
        if (serialRead)
            LogInfo(L"CoreAudio: HID_UART_GET_SERIAL_STR [%i]: %ls", index, serial.c_str());
        const bool productRead = readString(HID_UART_GET_PRODUCT_STR, product);
        if (productRead)
            LogInfo(L"CoreAudio: HID_UART_GET_PRODUCT_STR [%i]: %ls", index, product.c_str());
        if (!manufacturerRead || !serialRead || !productRead)
            continue;

        if (!kmEqualNoCaseAZ(manufacturer, L"KELMARINE") &&
            !kmEqualNoCaseAZ(manufacturer, L"Silicon Laboratories"))
            continue;
        if (serial.empty() || product.empty() || !IsDeviceInConfig(product))
            continue;
        // A listed microphone is left as it is, unless it was listed before its
        // audio side was there (the HID side came first, or the sound server came
        // back before its source): once its endpoint is there, a complete record
        // replaces it.
        {
            GUID listedContainer{};
            bool incomplete = false;
            {
                std::lock_guard lock(m_lock);
                const CWMAudioDevice* listed = Listed(serial);
                if (listed != nullptr) {
                    incomplete = !listed->GetDeviceRef();
                    listedContainer = listed->GetHidContainerID();
                    if (!incomplete)
                        continue;
                }
            }
            std::wstring unused;
            if (incomplete && (listedContainer.IsNull() || !FindHidDevice(listedContainer, unused)))
                continue;
        }

        auto mic = std::make_unique<CWMAudioDevice>();
        std::wstring key = serial;
        for (wchar_t& c : key)
            c = (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c;
        CMicLock busy; // held only while the versions are asked for
        std::string lockError;
        if (busy.Acquire(serial, std::chrono::milliseconds(0), lockError)) {
            if (mic->InitVer(index, m_hid)) { // a failed request leaves both versions 0
                std::lock_guard lock(m_versionLock);
                m_knownVersions[key] = {mic->GetVerAPI(), mic->GetVerFW()};
            }
        } else {
            LogInfo(L"CoreAudio: microphone %ls is in use by another program; its versions are not asked for",
                    serial.c_str());
            std::lock_guard lock(m_versionLock);
            if (const auto known = m_knownVersions.find(key); known != m_knownVersions.end())
                mic->SetVersions(known->second.first, known->second.second);
        }
        busy.Release();
        mic->SetSN(serial.c_str());
        mic->SetFriendlyName(FindFriendlyNameDevice(mic->GetVerAPI(), mic->GetVerFW(), product).c_str());
        mic->SetProduct(product.c_str());
        mic->SetManufacturer(manufacturer.c_str());
        LogInfo(
            L"CoreAudio: KELMARINE Mic [%i]: SN: %ls, Product: %ls, Manufacturer: %ls, FriendlyName: %ls, "
            L"API:%x, FW:%x",
            index, mic->GetSN().c_str(), mic->GetProduct().c_str(), mic->GetManufacturer().c_str(),
            mic->GetFriendlyName().c_str(), unsigned(mic->GetVerAPI()), unsigned(mic->GetVerFW()));

        std::wstring containerText;
        if (ReadContainerId(serial, containerText)) {
            mic->SetHidContainerID(Str2Guid(containerText));
            LogInfo(L"CoreAudio: KELMARINE Mic [%i]: ContainerID: %ls", index, containerText.c_str());
            std::wstring name;
            if (auto endpoint = FindHidDevice(mic->GetHidContainerID(), name)) {
                mic->SetDevice(std::move(endpoint));
                mic->SetName(name.c_str());
            }
        }

        std::unique_lock lock(m_lock);
        const auto listed =
            std::find_if(m_microphones.begin(), m_microphones.end(),
                         [&serial](const auto& m) { return kmEqualNoCaseAZ(m->GetSN(), serial); });
        if (listed != m_microphones.end()) {
            if ((*listed)->GetDeviceRef() || !mic->GetDeviceRef()) {
                lock.unlock(); // listed meanwhile by another thread: this record goes
                continue;
            }
            // The complete record takes the place of the one without an endpoint,
            // which stays readable until the next clear of the list.
            mic->MarkEditNow((*listed)->IsEditNow());
            m_retired.push_back(std::move(*listed));
            *listed = std::move(mic);
            continue;
        }
        m_microphones.push_back(std::move(mic));
    }
    return true;
}

void CKMAudioEngine::ClearDeviceKM() {
    LogInfo(L"CoreAudio: ClearDeviceKM ...");
    std::vector<std::unique_ptr<CWMAudioDevice>> gone;
    {
        std::lock_guard lock(m_lock);
        std::vector<std::unique_ptr<CWMAudioDevice>> kept;
        for (auto& mic : m_microphones)
            (mic->IsEditNow() ? kept : gone).push_back(std::move(mic));
        m_microphones = std::move(kept);
        for (auto& mic : m_retired)
            gone.push_back(std::move(mic));
        m_retired.clear();
    }
    // `gone` is destroyed here, with the lock released.
}

std::shared_ptr<kmAudioEndpoint> CKMAudioEngine::FindHidDevice(const GUID& containerId, std::wstring& name) {
    LogInfo(L"CoreAudio: call FindHidDevice");
    const std::shared_ptr<kmAudioEnumerator> enumerator = CreateEnumerator();
    if (!enumerator)
        return nullptr;
    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    if (FAILED(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_ACTIVE, endpoints)))
        return nullptr;
    for (auto& endpoint : endpoints) {
        GUID id{};
        if (!endpoint || FAILED(endpoint->GetContainerId(id)) || !(id == containerId))
            continue;
        std::wstring friendlyName;
        if (FAILED(endpoint->GetFriendlyName(friendlyName)))
            continue; // an endpoint without a readable name is passed over
        name = friendlyName;
        return endpoint;
    }
    return nullptr;
}

void CKMAudioEngine::RemoveDevice(const wchar_t* endpointId) {
    const std::wstring id = endpointId ? endpointId : L"";
    LogInfo(L"CoreAudio: call RemoveDevice, device id: %ls", id.c_str());
    const std::shared_ptr<kmAudioEnumerator> enumerator = CreateEnumerator();
    if (!enumerator)
        return;
    std::shared_ptr<kmAudioEndpoint> endpoint;
    if (FAILED(enumerator->GetEndpoint(id, endpoint)) || !endpoint)
        return;
    GUID containerId{};
    // An endpoint without a container id belongs to no microphone; in
    // particular it must not match microphones whose id could not be read.
    if (FAILED(endpoint->GetContainerId(containerId)) || containerId.IsNull())
        return;
    {
        std::lock_guard lock(m_lock);
        const auto it =
            std::find_if(m_microphones.begin(), m_microphones.end(),
                         [&containerId](const auto& mic) { return mic->GetHidContainerID() == containerId; });
        if (it == m_microphones.end())
            return;
        // This runs on a notification thread while the user-interface thread
        // may still read the record through a pointer it took before the
        // removal message: the record is freed by the next clear of the list,
        // which the user-interface thread makes itself.
        m_retired.push_back(std::move(*it));
        m_microphones.erase(it);
    }
    PostNotify(KM_MSG_MIC_LIST_CHANGED, 1, 0);
}

uint32_t CKMAudioEngine::GetHidCaptureDeviceCount() {
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_microphones.size());
}

CWMAudioDevice* CKMAudioEngine::GetHidCaptureDevice(int index) {
    std::lock_guard lock(m_lock);
    return index >= 0 && size_t(index) < m_microphones.size() ? m_microphones[size_t(index)].get() : nullptr;
}
