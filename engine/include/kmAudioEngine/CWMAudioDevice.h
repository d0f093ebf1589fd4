// One audio endpoint or microphone as the engine lists it: the microphone's
// version bytes and USB strings, its container id, and the audio endpoint it
// was paired with. Output devices use the same record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kmAudioEngine/kmEngineExport.h"
#include "kmAudioEngine/kmHidUartCalls.h"
#include "kmPlatform/kmAudioEndpoint.h"
#include "kmSupport/kmTypes.h"

class KMENGINE_API CWMAudioDevice {
public:
    CWMAudioDevice() = default;
    // A copy shares the endpoint: both records hold their own reference.
    CWMAudioDevice(const CWMAudioDevice&) = default;
    CWMAudioDevice& operator=(const CWMAudioDevice&) = default;
    ~CWMAudioDevice() { Clear(); }

    // Versions 0, container id all zero, strings emptied, endpoint released;
    // the edit-now flag keeps its value.
    void Clear();

    uint8_t GetVerAPI() const { return m_verAPI; }
    uint8_t GetVerFW() const { return m_verFW; }
    void SetVersions(uint8_t api, uint8_t fw) {
        m_verAPI = api;
        m_verFW = fw;
    }
    void MarkEditNow(bool editNow) { m_editNow = editNow; }
    bool IsEditNow() const { return m_editNow; }
    void SetHidContainerID(GUID id) { m_hidContainerId = id; }
    GUID GetHidContainerID() const { return m_hidContainerId; }
    void SetProduct(const wchar_t* product) { m_product = product ? product : L""; }
    std::wstring GetProduct() const { return m_product; }
    void SetManufacturer(const wchar_t* manufacturer) { m_manufacturer = manufacturer ? manufacturer : L""; }
    std::wstring GetManufacturer() const { return m_manufacturer; }
    // The system's name of the audio endpoint ("Default" for the default output).
    void SetName(const wchar_t* name) { m_name = name ? name : L""; }
    std::wstring GetName() const { return m_name; }
    // The product's display name from config.xml.
    void SetFriendlyName(const wchar_t* name) { m_friendlyName = name ? name : L""; }
    std::wstring GetFriendlyName() const { return m_friendlyName; }
    void SetSN(const wchar_t* serial) { m_sn = serial ? serial : L""; }
    std::wstring GetSN() const { return m_sn; }
    // The record holds its own reference on the endpoint.
    void SetDevice(std::shared_ptr<kmAudioEndpoint> endpoint) { m_device = std::move(endpoint); }
    // The endpoint without a new reference: valid while the record holds it.
    kmAudioEndpoint* GetDevice() const { return m_device.get(); }
    // The endpoint with a reference of the caller's own.
    const std::shared_ptr<kmAudioEndpoint>& GetDeviceRef() const { return m_device; }

    // Asks the microphone on the HID-to-UART bridge with that index for its
    // interface and firmware versions (request 03, reply: echo, API, firmware).
    // False when the bridge cannot be opened, configured or written, or the
    // reply is shorter than three bytes; the versions are then left as they were.
    bool InitVer(int index, const kmHidUartCalls& hid = kmHidUartCalls());

private:
    uint8_t m_verAPI = 0;
    uint8_t m_verFW = 0;
    bool m_editNow = false;
    GUID m_hidContainerId{};
    std::wstring m_product;
    std::wstring m_manufacturer;
    std::wstring m_name;
    std::wstring m_friendlyName;
    std::wstring m_sn;
    std::shared_ptr<kmAudioEndpoint> m_device;
};
