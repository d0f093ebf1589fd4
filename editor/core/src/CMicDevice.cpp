#include "kmEditorCore/CMicDevice.h"

#include <cstdarg>
#include <cwctype>
#include <thread>

#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmEditorRegistry.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmSupport/kmPath.h"

using namespace kmMic;

namespace {

constexpr std::chrono::milliseconds kCommandPause{10};
// How long a start waits for another program of the suite to let go of the microphone.
constexpr std::chrono::milliseconds kMicLockWait{2000};

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// A device string of an unopened bridge; the text only counts when the status is 0.
HID_UART_STATUS DeviceString(uint32_t number, uint32_t option, std::wstring& text) {
    char buffer[HID_UART_DEVICE_STRLEN] = {};
    const HID_UART_STATUS status = HidUart_GetString(number, 0, 0, buffer, option);
    text = status == HID_UART_SUCCESS ? ConvertUTF8ToUnicode(buffer) : std::wstring();
    return status;
}

// The serial number comes from the device or the command line: it names one key, never a path.
std::wstring DeviceKey(const std::wstring& serial) {
    return std::wstring(KM_DEVICES_KEY) + L"\\" + kmNameFromText(serial);
}

} // namespace

CMicDevice::~CMicDevice() {
    Close();
}

// ---- logging --------------------------------------------------------------------

void CMicDevice::LogInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, kmLogEventInfo, format, args);
    va_end(args);
}

void CMicDevice::LogError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, kmLogEventError, format, args);
    va_end(args);
}

void CMicDevice::Log(kmLogEventType type, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, type, format, args);
    va_end(args);
}

void CMicDevice::CreateLog() {
    if (log.IsRunning())
        log.Close();
    std::wstring folder = kmReadEditorFolders().log;
    if (!folder.empty() && folder.back() == L'/')
        folder.pop_back();
    // The serial number names one file in the log folder, whatever characters it holds.
    log.CreateLogFile(folder + L"/kmVoxBench2", kmNameFromText(serialNumber) + L" - ");
}

// ---- connection -----------------------------------------------------------------

int CMicDevice::FindDeviceNumber(const std::wstring& wantedSerial) {
    LogInfo(L"FindDeviceNumber");
    uint32_t count = 0;
    if (HidUart_GetNumDevices(&count, 0, 0) != HID_UART_SUCCESS)
        return -1;
    LogInfo(L"HidUart_GetNumDevices: %d", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(i);
        std::wstring manufacturer, serial, product;
        const HID_UART_STATUS s1 = DeviceString(i, HID_UART_GET_MANUFACTURER_STR, manufacturer);
        if (s1 == HID_UART_SUCCESS) {
            LogInfo(L"HID_UART_GET_MANUFACTURER_STR [%i]: %ls", n, manufacturer.c_str());
            if (EqualNoCase(manufacturer, L"Logitech"))
                continue;
        }
        const HID_UART_STATUS s2 = DeviceString(i, HID_UART_GET_SERIAL_STR, serial);
        if (s2 == HID_UART_SUCCESS)
            LogInfo(L"HID_UART_GET_SERIAL_STR [%i]: %ls", n, serial.c_str());
        const HID_UART_STATUS s3 = DeviceString(i, HID_UART_GET_PRODUCT_STR, product);
        if (s3 == HID_UART_SUCCESS)
            LogInfo(L"HID_UART_GET_PRODUCT_STR [%i]: %ls", n, product.c_str());
        if (!kmMicReadStatusUsable(s1) || !kmMicReadStatusUsable(s2) || !kmMicReadStatusUsable(s3))
            continue;
        const bool maker =
            EqualNoCase(manufacturer, L"KELMARINE") || EqualNoCase(manufacturer, L"Silicon Laboratories");
        if (maker && !serial.empty() && !product.empty() && EqualNoCase(serial, wantedSerial)) {
            LogInfo(L"Found a matching device by Manufacturer");
            LogInfo(L"Mic HID [%i]: Manufacturer: %ls, Product: %ls, SN: %ls", n, manufacturer.c_str(),
                    product.c_str(), serial.c_str());
            return n;
        }
    }
    return -1;
}

void CMicDevice::Close() {
    if (handle != nullptr) {
        // A handle that the library no longer reports open is released all the same.
        HidUart_Close(handle);
        handle = nullptr;
    }
    m_micLock.Release();
}

void CMicDevice::StartDevice(int deviceNumber) {
    startupReadFailures = -1;
    Close();
    deviceIndex = -1;
    LogInfo(L">>>> StopDevice - Device closed\n");

    if (!OpenOwnMicrophone(deviceNumber))
        return;
    LogInfo(L"StartDevice - HidUart_Open - OK");

    if (HidUart_SetUartConfig(handle, KM_MIC_BAUD_RATE, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                              HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL) != HID_UART_SUCCESS)
        return; // open but not configured
    LogInfo(L"StartDevice - HidUart_SetUartConfig - OK");

    char buffer[HID_UART_DEVICE_STRLEN] = {};
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_VID_STR) == HID_UART_SUCCESS)
        vidString = ConvertUTF8ToUnicode(buffer);
    LogInfo(L"StartDevice - HidUart_GetOpenedString - HID_UART_GET_VID_STR: %ls", vidString.c_str());
    buffer[0] = '\0';
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_PID_STR) == HID_UART_SUCCESS)
        pidString = ConvertUTF8ToUnicode(buffer);
    LogInfo(L"StartDevice - HidUart_GetOpenedString - HID_UART_GET_PID_STR: %ls", pidString.c_str());

    if (containerId.empty() && !serialNumber.empty() && !vidString.empty() && !pidString.empty())
        ReadContainerId();

    uint32_t readTimeout = 0, writeTimeout = 0;
    if (HidUart_GetTimeouts(handle, &readTimeout, &writeTimeout) == HID_UART_SUCCESS)
        LogInfo(L"StartDevice - ReadTimeout = %d msec;  WriteTimeout = %d msec",
                static_cast<int>(readTimeout), static_cast<int>(writeTimeout));
    else
        LogError(L"StartDevice - ReadTimeout = %d msec;  WriteTimeout = %d msec",
                 static_cast<int>(readTimeout), static_cast<int>(writeTimeout));
    const int t = static_cast<int>(KM_MIC_TIMEOUT_MS);
    if (HidUart_SetTimeouts(handle, KM_MIC_TIMEOUT_MS, KM_MIC_TIMEOUT_MS) == HID_UART_SUCCESS)
        LogInfo(L"StartDevice - HidUart_SetTimeouts set user data Read = %d msec; Write = %d msec", t, t);
    else
        LogError(L"StartDevice - HidUart_SetTimeouts set user data Read = %d msec; Write = %d msec", t, t);

    StartupReads();
}

bool CMicDevice::OpenedSerialIsOurs() {
    if (serialNumber.empty())
        return true; // nothing to compare with: the caller chose the bridge by number alone
    char buffer[HID_UART_DEVICE_STRLEN] = {};
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_SERIAL_STR) != HID_UART_SUCCESS)
        return false;
    return EqualNoCase(ConvertUTF8ToUnicode(buffer), serialNumber);
}

bool CMicDevice::OpenOwnMicrophone(int deviceNumber) {
    inUseElsewhere = false;
    // Another program of the suite talking to the same microphone would mix its requests
    // with ours, and every open purges the bridge's buffers: wait briefly for it, then fail.
    if (!serialNumber.empty()) {
        std::string error;
        if (!m_micLock.Acquire(serialNumber, kMicLockWait, error)) {
            inUseElsewhere = m_micLock.Busy();
            LogError(L"StartDevice - %ls", ConvertUTF8ToUnicode(error).c_str());
            return false;
        }
    }
    // Device numbers are positions in the list of attached bridges: a microphone plugged
    // in or out since the number was found shifts them. Every open is checked against
    // the serial number, and on a mismatch the microphone is looked for again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (deviceNumber < 0 ||
            HidUart_Open(&handle, static_cast<uint32_t>(deviceNumber), 0, 0) != HID_UART_SUCCESS) {
            handle = nullptr;
            break;
        }
        if (OpenedSerialIsOurs()) {
            deviceIndex = deviceNumber;
            return true;
        }
        HidUart_Close(handle);
        handle = nullptr;
        LogError(L"StartDevice - device %d is not the microphone %ls any more; searching again", deviceNumber,
                 serialNumber.c_str());
        deviceNumber = FindDeviceNumber(serialNumber);
    }
    if (!serialNumber.empty())
        LogError(L"StartDevice - the microphone %ls cannot be opened: it is no longer attached",
                 serialNumber.c_str());
    m_micLock.Release();
    return false;
}

void CMicDevice::ReadContainerId() {
    const std::wstring enumKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_" + vidString + L"&PID_" +
                                 pidString + L"\\" + serialNumber;
    std::wstring value;
    if (kmRegReadMachineString(enumKey, L"ContainerID", value)) {
        containerId = value;
        kmRegWriteMachineString(DeviceKey(serialNumber), L"ContainerID", containerId);
    }
    LogInfo(L"StartDevice - ContainerID: %ls", containerId.c_str());
}

void CMicDevice::StartupReads() {
    startupReadFailures = 0;
    auto count = [this](HRESULT hr) {
        if (hr != S_OK)
            ++startupReadFailures;
    };
    count(InitDeviceVersion());
    if (ModelHasField(modelIndex, DirVolume)) {
        LogInfo(L"Init - GetDirection");
        count(GetDirection(params.DirVolume, params.DirZoom, params.DirBeam));
    }
    LogInfo(L"Init - GetStatusDSP");
    count(GetStatusDSP(params.DspVolume));
    LogInfo(L"Init - GetStatusALC");
    count(GetStatusALC(params.ALC_RECOVERY, params.ALC_MODE, params.ALC_REF_VALUE, params.ALC_VOLUME));
    LogInfo(L"Init - GetStatusHPF_LPF");
    count(GetStatusHPF_LPF(params.HPF_1, params.HPF_2, params.LPF));
    LogInfo(L"Init - GetStatusEQ_NOTCH_GAIN");
    count(GetStatusEQ_NOTCH_GAIN(params.EQ_NOTCH, params.EQ_1_GAIN, params.EQ_2_GAIN, params.EQ_3_GAIN,
                                 params.EQ_4_GAIN, params.EQ_5_GAIN));
    LogInfo(L"Init - GetStatusEQ_POWER_BW_MODE");
    count(GetStatusEQ_POWER_BW_MODE(params.EQ_POWER, params.EQ_1_BW_MODE, params.EQ_2_BW_MODE,
                                    params.EQ_3_BW_MODE, params.EQ_4_BW_MODE, params.EQ_5_BW_MODE));
    if (ModelHasField(modelIndex, OUT_VOLUME)) {
        LogInfo(L"Init - Get_Ext_OutVolume");
        count(Get_Ext_OutVolume(params.OUT_VOLUME));
    }
    if (ModelHasField(modelIndex, TPA)) {
        LogInfo(L"Init - Get_Ext_TPA");
        count(Get_Ext_TPA(params.TPA));
    }
}

bool CMicDevice::CheckDeviceRemoved(const GUID& endpointContainerId) {
    if (endpointContainerId.IsNull())
        return false;
    // Here a bridge's key lives only while the bridge is attached, and the
    // endpoint's state changes once it is gone: the container id that StartDevice
    // read from this microphone's own key answers for it then.
    if (!containerId.empty() && Str2Guid(containerId) == endpointContainerId)
        return true;
    const std::wstring bridges = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EAB0";
    for (const std::wstring& name : kmRegMachineSubKeys(bridges)) {
        std::wstring text;
        if (!kmRegReadMachineString(bridges + L"\\" + name, L"ContainerID", text))
            continue;
        if (Str2Guid(text) == endpointContainerId && EqualNoCase(name, serialNumber))
            return true;
    }
    return false;
}

void CMicDevice::StopDevice() {
    Close();
    deviceIndex = -1;
    LogInfo(L">>>> StopDevice - Device closed\n");
}

void CMicDevice::FinalRelease() {
    Log(kmLogEventInfo, L">>>> FinalRelase ...");
    Close();
    Log(kmLogEventInfo, L">>>> FinalRelase - Close HID UART Device");
    Log(kmLogEventInfo, L">>>> FinalRelase - Close LOG file \n");
    log.Close();
}

// ---- exchange -------------------------------------------------------------------

void CMicDevice::Pause() {
    std::this_thread::sleep_for(kCommandPause);
}

void CMicDevice::DiscardPending() {
    uint32_t readTimeout = 0, writeTimeout = 0;
    if (HidUart_GetTimeouts(handle, &readTimeout, &writeTimeout) != HID_UART_SUCCESS)
        return;
    // After a reply that did not come whole, wait once for its rest: a busy microphone may
    // answer after the read window, and that late answer must not be taken for the next.
    uint32_t wait = m_replyMayBeLate ? 2 * KM_MIC_TIMEOUT_MS : 0;
    m_replyMayBeLate = false;
    uint8_t buffer[64];
    size_t discarded = 0;
    for (int round = 0; round < 16; ++round) { // a bounded number of rounds: a chattering line ends too
        if (HidUart_SetTimeouts(handle, wait, writeTimeout) != HID_UART_SUCCESS)
            break;
        wait = 0;
        uint32_t count = 0;
        const HID_UART_STATUS status = HidUart_Read(handle, buffer, sizeof buffer, &count);
        discarded += count;
        if (count == 0 || (status != HID_UART_SUCCESS && status != HID_UART_READ_TIMED_OUT))
            break;
    }
    HidUart_SetTimeouts(handle, readTimeout, writeTimeout);
    if (discarded > 0)
        LogInfo(L"Command: %u stale byte(s) discarded before the request", static_cast<unsigned>(discarded));
}

bool CMicDevice::Write(const std::vector<uint8_t>& request) {
    DiscardPending();
    uint32_t written = 0;
    const HID_UART_STATUS status =
        HidUart_Write(handle, request.data(), static_cast<uint32_t>(request.size()), &written);
    return status == HID_UART_SUCCESS && written == request.size();
}

kmMicReply CMicDevice::Read() {
    // A fresh buffer per read; only the bytes that came are kept, so nothing
    // stale or unset can ever be decoded.
    std::vector<uint8_t> buffer(KM_MIC_REPLY_BYTES);
    uint32_t count = 0;
    kmMicReply reply;
    reply.status = HidUart_Read(handle, buffer.data(), KM_MIC_REPLY_BYTES, &count);
    buffer.resize(std::min<size_t>(count, KM_MIC_REPLY_BYTES));
    reply.bytes = std::move(buffer);
    return reply;
}

HRESULT CMicDevice::Get(const std::vector<uint8_t>& request, bool pause, int echo, size_t fields,
                        kmMicReply& reply) {
    if (handle == nullptr)
        return E_NOINTERFACE;
    if (pause)
        Pause();
    if (!Write(request))
        return E_NOINTERFACE;
    reply = Read();
    if (kmMicReplyUsable(reply, echo, fields))
        return S_OK;
    m_replyMayBeLate = reply.bytes.size() < fields + 1;
    return E_NOINTERFACE;
}

HRESULT CMicDevice::GetLastStatus() {
    if (handle == nullptr)
        return E_NOINTERFACE;
    const kmMicReply reply = Read();
    m_replyMayBeLate = reply.bytes.empty();
    if (!kmMicStatusReplyOk(reply)) {
        LogError(L"Command: GetLastStatus - ERROR !!!");
        return E_FAIL;
    }
    LogInfo(L"Command: GetLastStatus - 0x%02hhx", reply.bytes[0]);
    return S_OK;
}

// ---- get commands -----------------------------------------------------------------

HRESULT CMicDevice::InitDeviceVersion() {
    kmMicReply r;
    // Neither the read status nor the echo byte is looked at.
    const HRESULT hr = Get({OP_GET_VERSION}, false, KM_ECHO_NOT_CHECKED, 2, r);
    if (hr != S_OK)
        return hr;
    apiVersion = r.bytes[1];
    fwVersion = r.bytes[2];
    LogInfo(L"InitDeviceVersion API=0x%x, FW=0x%x", apiVersion, fwVersion);
    return S_OK;
}

HRESULT CMicDevice::GetDirection(uint8_t& volume, uint8_t& zoom, uint8_t& beam) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_DIRECTION, 0x00}, false, KM_ECHO_NOT_CHECKED, 3, r);
    if (hr != S_OK)
        return hr;
    volume = r.bytes[1];
    zoom = r.bytes[2];
    beam = r.bytes[3];
    LogInfo(L"GetDirection Volume=0x%x, Zoom=0x%x, Beam=0x%x", volume, zoom, beam);
    return S_OK;
}

HRESULT CMicDevice::GetStatusDSP(uint8_t& volume) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_STATUS, BLOCK_DSP}, true, BLOCK_DSP, 1, r);
    if (hr != S_OK)
        return hr;
    volume = r.bytes[1];
    LogInfo(L"GetStatusDSP Volume=0x%x", volume);
    return S_OK;
}

HRESULT CMicDevice::GetStatusALC(uint8_t& recovery, uint8_t& mode, uint8_t& refValue, uint8_t& volume) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_STATUS, BLOCK_ALC}, true, BLOCK_ALC, 4, r);
    if (hr != S_OK)
        return hr;
    recovery = r.bytes[1];
    mode = r.bytes[2];
    refValue = r.bytes[3];
    volume = r.bytes[4];
    LogInfo(L"GetStatusALC Recovery=0x%x, Mode=0x%x, RefVal=0x%x, Volume=0x%x", recovery, mode, refValue,
            volume);
    return S_OK;
}

HRESULT CMicDevice::GetStatusHPF_LPF(uint8_t& hpf1, uint8_t& hpf2, uint8_t& lpf) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_STATUS, BLOCK_HPF_LPF}, true, BLOCK_HPF_LPF, 3, r);
    if (hr != S_OK)
        return hr;
    hpf1 = r.bytes[1];
    hpf2 = r.bytes[2];
    lpf = r.bytes[3];
    LogInfo(L"GetStatusHPF_LPF HPF_1=0x%x, HPF_2=0x%x, LPF=0x%x", hpf1, hpf2, lpf);
    return S_OK;
}

HRESULT CMicDevice::GetStatusEQ_NOTCH_GAIN(uint8_t& notch, uint8_t& gain1, uint8_t& gain2, uint8_t& gain3,
                                           uint8_t& gain4, uint8_t& gain5) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_STATUS, BLOCK_EQ_NOTCH_GAIN}, true, BLOCK_EQ_NOTCH_GAIN, 6, r);
    if (hr != S_OK)
        return hr;
    notch = r.bytes[1];
    gain1 = r.bytes[2];
    gain2 = r.bytes[3];
    gain3 = r.bytes[4];
    gain4 = r.bytes[5];
    gain5 = r.bytes[6];
    LogInfo(
        L"GetStatusEQ_NOTCH_GAIN NOTCH=0x%x, EQ_1_GAIN=0x%x, EQ_2_GAIN=0x%x, EQ_3_GAIN=0x%x, EQ_4_GAIN=0x%x, "
        L"EQ_5_GAIN=0x%x",
        notch, gain1, gain2, gain3, gain4, gain5);
    return S_OK;
}

HRESULT CMicDevice::GetStatusEQ_POWER_BW_MODE(uint8_t& power, uint8_t& mode1, uint8_t& mode2, uint8_t& mode3,
                                              uint8_t& mode4, uint8_t& mode5) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_STATUS, BLOCK_EQ_POWER_BW}, true, BLOCK_EQ_POWER_BW, 6, r);
    if (hr != S_OK)
        return hr;
    power = r.bytes[1];
    mode1 = r.bytes[2];
    mode2 = r.bytes[3];
    mode3 = r.bytes[4];
    mode4 = r.bytes[5];
    mode5 = r.bytes[6];
    LogInfo(L"GetStatusEQ_POWER_BW_MODE POWER=0x%x, EQ_1_BW_MODE=0x%x, EQ_2_BW_MODE=0x%x, EQ_3_BW_MODE=0x%x, "
            L"EQ_4_BW_MODE=0x%x, EQ_5_BW_MODE=0x%x",
            power, mode1, mode2, mode3, mode4, mode5);
    return S_OK;
}

HRESULT CMicDevice::Get_Ext_OutVolume(uint8_t& volume) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_EXT, BLOCK_EXT_OUT_VOLUME}, true, BLOCK_EXT_OUT_VOLUME, 1, r);
    if (hr != S_OK)
        return hr;
    volume = r.bytes[1];
    LogInfo(L"Get_Ext_OutVolume Volume=0x%x", volume);
    return S_OK;
}

HRESULT CMicDevice::Get_Ext_TPA(uint8_t& tpa) {
    kmMicReply r;
    const HRESULT hr = Get({OP_GET_EXT, BLOCK_EXT_TPA}, true, BLOCK_EXT_TPA, 1, r);
    if (hr != S_OK)
        return hr;
    tpa = r.bytes[1];
    LogInfo(L"Get_Ext_TPA TPA=0x%x", tpa);
    return S_OK;
}

// ---- set commands -----------------------------------------------------------------

HRESULT CMicDevice::Set(const std::vector<uint8_t>& request, const wchar_t* requestLine,
                        const wchar_t* successLine) {
    if (handle == nullptr)
        return E_NOINTERFACE;
    Pause();
    if (requestLine) {
        // The line takes as many bytes as the request has; surplus arguments are ignored.
        uint8_t b[4] = {};
        std::copy_n(request.begin(), std::min<size_t>(request.size(), 4), b);
        LogInfo(requestLine, b[0], b[1], b[2], b[3]);
    }
    if (!Write(request))
        return E_NOINTERFACE;
    LogInfo(successLine);
    return S_OK;
}

HRESULT CMicDevice::SetDirVolume(uint8_t v) {
    const HRESULT hr = Set({OP_SET_DIR_VOLUME, v}, L"Command: Set DIR Volume -  0x%02hhx 0x%02hhx",
                           L"Command: Set DIR Volume - HID_UART_SUCCESS");
    if (hr != S_OK)
        return hr;
    if (kmRegWriteMachineDword(DeviceKey(serialNumber), L"DirVolume", v) != kmRegWriteResult::Ok)
        return E_INVALIDARG;
    params.DirVolume = v;
    return S_OK;
}

#define KM_SIMPLE_SET(method, opcode, field, requestLine, successLine)                                       \
    HRESULT CMicDevice::method(uint8_t v) {                                                                  \
        const HRESULT hr = Set({opcode, v}, requestLine, successLine);                                       \
        if (hr == S_OK)                                                                                      \
            params.field = v;                                                                                \
        return hr;                                                                                           \
    }
#define KM_INDEXED_SET(method, opcode, index, field, requestLine, successLine)                               \
    HRESULT CMicDevice::method(uint8_t v) {                                                                  \
        const HRESULT hr = Set({opcode, index, v}, requestLine, successLine);                                \
        if (hr == S_OK)                                                                                      \
            params.field = v;                                                                                \
        return hr;                                                                                           \
    }

// clang-format off
KM_SIMPLE_SET(SetDirZoom, OP_SET_DIR_ZOOM, DirZoom, L"Command: Set DIR Zoom - 0x%02hhx 0x%02hhx",
              L"Command: Set DIR Zoom - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetDirBeam, OP_SET_DIR_BEAM, DirBeam, L"Command: Set DIR Beam - 0x%02hhx 0x%02hhx",
              L"Command: Set DIR Beam - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetDspVolume, OP_SET_DSP_VOLUME, DspVolume, L"Command: Set DSP Volume - 0x%02hhx 0x%02hhx",
              L"Command: Set DSP Volume - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetHPF1, OP_SET_HPF1, HPF_1, L"Command: Set HPF 1m - 0x%02hhx 0x%02hhx",
              L"Command: Set HPF 1 - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetHPF2, OP_SET_HPF2, HPF_2, L"Command: Set HPF 2 - 0x%02hhx 0x%02hhx",
              L"Command: Set HPF 2 - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetLPF, OP_SET_LPF, LPF, L"Command: Set LPF - 0x%02hhx 0x%02hhx",
              L"Command: Set LPF - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetExtOutVolume, OP_SET_EXT_OUT_VOLUME, OUT_VOLUME,
              L"Command: Set Extended Analog Output volume - 0x%02hhx 0x%02hhx",
              L"Command: Set Extended Analog Output volume - HID_UART_SUCCESS")
KM_SIMPLE_SET(SetExtTpa, OP_SET_EXT_TPA, TPA,
              L"Command: Set Extended Analog Gain volume and TPA mode - 0x%02hhx 0x%02hhx",
              L"Command: Set Extended Analog Gain volume and TPA mode - HID_UART_SUCCESS")
KM_INDEXED_SET(SetAlcRecovery, OP_SET_ALC, 0x00, ALC_RECOVERY,
               L"Command: Set ALC Recovery - 0x%02hhx 0x%02hhx 0x%02hhx",
               L"Command: Set ALC Recovery - HID_UART_SUCCESS")
KM_INDEXED_SET(SetAlcMode, OP_SET_ALC, 0x01, ALC_MODE, L"Command: Set ALC MODE - 0x%02hhx 0x%02hhx 0x%02hhx",
               L"Command: Set ALC MODE - HID_UART_SUCCESS")
KM_INDEXED_SET(SetAlcRefVolume, OP_SET_ALC, 0x02, ALC_REF_VALUE,
               L"Command: Set ALC Ref Volume - 0x%02hhx 0x%02hhx 0x%02hhx",
               L"Command: Set ALC Ref Volume - HID_UART_SUCCESS")
KM_INDEXED_SET(SetEqNotch, OP_SET_EQ_GAIN, 0x00, EQ_NOTCH, L"Command: Set EQ NOTCH - 0x%02hhx 0x%02hhx 0x%02hhx",
               L"Command: Set EQ NOTCH - HID_UART_SUCCESS")
KM_INDEXED_SET(SetEqPower, OP_SET_EQ_MODE, 0x00, EQ_POWER, L"Command: Set EQ Power - 0x%02hhx 0x%02hhx 0x%02hhx",
               L"Command: Set EQ Power - HID_UART_SUCCESS")
// clang-format on
#undef KM_SIMPLE_SET
#undef KM_INDEXED_SET

HRESULT CMicDevice::SetVolumeNorm() {
    const HRESULT hr =
        Set({OP_SET_DSP_VOLUME, KM_LEVEL_A_NORMAL}, nullptr, L"Command: Set Volume Norm - HID_UART_SUCCESS");
    if (hr == S_OK)
        params.DspVolume = KM_LEVEL_A_NORMAL;
    return hr;
}

HRESULT CMicDevice::SetVolumeMute() {
    const HRESULT hr =
        Set({OP_SET_DSP_VOLUME, KM_LEVEL_A_MUTE}, nullptr, L"Command: Set Volume Mute - HID_UART_SUCCESS");
    if (hr == S_OK)
        params.DspVolume = KM_LEVEL_A_MUTE;
    return hr;
}

namespace {

Field BandField(Field first, uint8_t band) {
    return static_cast<Field>(first + band - 1);
}

} // namespace

HRESULT CMicDevice::SetEqGain(uint8_t band, uint8_t v) {
    const HRESULT hr = Set({OP_SET_EQ_GAIN, band, v}, L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx",
                           L"Command: Set EQ Gain - HID_UART_SUCCESS");
    if (hr != S_OK)
        return hr;
    if (band < 1 || band > KM_EQ_BANDS)
        return E_NOINTERFACE; // sent, but there is no such band to keep
    params[BandField(EQ_1_GAIN, band)] = v;
    return S_OK;
}

HRESULT CMicDevice::SetEqBandMode(uint8_t band, uint8_t mode) {
    const HRESULT hr =
        Set({OP_SET_EQ_MODE, band, mode}, L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx",
            L"Command: Set EQ Band Mode - HID_UART_SUCCESS");
    if (hr != S_OK)
        return hr;
    if (band < 1 || band > KM_EQ_BANDS)
        return E_NOINTERFACE;
    params[BandField(EQ_1_BW_MODE, band)] = mode;
    return S_OK;
}

HRESULT CMicDevice::SetEqBandWidth(uint8_t band, int frequencyHz, int widthHz) {
    const uint8_t mode = kmBandCode(frequencyHz, widthHz);
    const HRESULT hr =
        Set({OP_SET_EQ_MODE, band, mode}, L"Command: Set EQ Band Width - 0x%02hhx 0x%02hhx 0x%02hhx",
            L"Command: Set EQ Band Width - HID_UART_SUCCESS");
    if (hr != S_OK)
        return hr;
    if (band < 1 || band > KM_EQ_BANDS)
        return E_NOINTERFACE;
    params[BandField(EQ_1_BW_MODE, band)] = mode;
    return S_OK;
}

HRESULT CMicDevice::ResetDefault() {
    if (handle == nullptr)
        return E_NOINTERFACE;
    Pause();
    const std::vector<uint8_t> request = {OP_RESET, RESET_DEFAULT, RESET_GUARD_1, RESET_GUARD_2};
    Write(request); // the status of this write is not looked at
    LogInfo(L"Command: Reset Default - 0x%02hhx 0x%02hhx 0x%02hhx 0x%02hhx", request[0], request[1],
            request[2], request[3]);
    Pause();
    LogInfo(L"Starting device after Command: Reset Default ... ");
    StartDevice(deviceIndex);
    return S_OK;
}

HRESULT CMicDevice::ResetStatus() {
    if (handle == nullptr)
        return E_NOINTERFACE;
    Pause();
    const std::vector<uint8_t> request = {OP_RESET, RESET_STATUS, RESET_GUARD_1, RESET_GUARD_2};
    Write(request);
    LogInfo(L"Command: Reset Status - 0x%02hhx 0x%02hhx 0x%02hhx 0x%02hhx", request[0], request[1],
            request[2], request[3]);
    return S_OK;
}

HRESULT CMicDevice::SetField(Field field, uint8_t v) {
    switch (field) {
    case DirVolume:
        return SetDirVolume(v);
    case DirZoom:
        return SetDirZoom(v);
    case DirBeam:
        return SetDirBeam(v);
    case LPF:
        return SetLPF(v);
    case HPF_1:
        return SetHPF1(v);
    case HPF_2:
        return SetHPF2(v);
    case DspVolume:
        return SetDspVolume(v);
    case EQ_NOTCH:
        return SetEqNotch(v);
    case EQ_1_GAIN:
    case EQ_2_GAIN:
    case EQ_3_GAIN:
    case EQ_4_GAIN:
    case EQ_5_GAIN:
        return SetEqGain(static_cast<uint8_t>(field - EQ_1_GAIN + 1), v);
    case EQ_POWER:
        return SetEqPower(v);
    case EQ_1_BW_MODE:
    case EQ_2_BW_MODE:
    case EQ_3_BW_MODE:
    case EQ_4_BW_MODE:
    case EQ_5_BW_MODE:
        return SetEqBandMode(static_cast<uint8_t>(field - EQ_1_BW_MODE + 1), v);
    case ALC_RECOVERY:
        return SetAlcRecovery(v);
    case ALC_MODE:
        return SetAlcMode(v);
    case ALC_REF_VALUE:
        return SetAlcRefVolume(v);
    case OUT_VOLUME:
        return SetExtOutVolume(v);
    case TPA:
        return SetExtTpa(v);
    default:
        return E_INVALIDARG; // ALC_VOLUME is read-only
    }
}
